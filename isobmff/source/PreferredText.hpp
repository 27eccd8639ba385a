#pragma once

// Text fields whose form follows the file type: length-prefixed in QuickTime files, zero-terminated
// everywhere else.

#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Parser.hpp>

#include <string>

namespace ISOBMFF {
inline std::string ReadPreferredText(const Parser& parser, BinaryStream& stream) {
    return parser.GetTextForm() == Parser::TextForm::LengthPrefixed ? stream.ReadLengthPrefixedText()
                                                                    : stream.ReadZeroTerminatedText();
}
} // namespace ISOBMFF
