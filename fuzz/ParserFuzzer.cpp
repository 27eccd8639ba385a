// The ISO media reader on arbitrary bytes: parsing either fails with an exception or yields a tree whose
// description can be written out, for both forms of the text fields and with media data kept or skipped.
#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/Parser.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void ParseAndDescribe(std::uint8_t const* data, std::size_t size, bool lengthPrefixed, bool skipMediaData) {
    ISOBMFF::Parser parser;
    if (lengthPrefixed) {
        parser.SetTextForm(ISOBMFF::Parser::TextForm::LengthPrefixed);
    }
    if (skipMediaData) {
        parser.SetOption(ISOBMFF::Parser::ParseOptions::SkipMediaDataPayload);
    }
    ISOBMFF::BinaryDataStream stream(data, data + size);
    try {
        parser.Parse(stream);
    } catch (std::exception const&) {
        // A hostile file fails; the boxes read before the failure must still describe themselves.
    }
    if (auto const file = parser.GetParsedFile()) {
        (void)file->DescriptionText();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // The last byte picks the parser's settings, so that one corpus reaches every combination.
    std::uint8_t const mode = size > 0 ? data[size - 1] : 0;
    ParseAndDescribe(data, size, (mode & 1) != 0, (mode & 2) != 0);
    return 0;
}
