/*
 * Reads a scheme type, its version and, when the flags say so, a URI. The flags come from
 * FullBox::ReadPayload, which must therefore run first, and the form of the URI text comes from
 * the parser.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/SCHM.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class SCHM::IMPL {
public:
    std::string schemeType;
    uint32_t schemeVersion = 0;
    // Stays empty in a newly read box without a URI; PropertyList lists it all the same.
    std::string schemeURI;
};

SCHM::SCHM(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

SCHM::~SCHM() = default;

void SCHM::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    impl->schemeType = stream.ReadFourCharCode();
    impl->schemeVersion = stream.ReadU32BE();
    // Bit 0 of the flags says whether the URI is present.
    if ((GetFlags() & 1) != 0) {
        // Reached for flags such as 1 or 3, but not 2. The two forms mark the end of the text
        // differently, so the parser's text form must be set before this box is read.
        impl->schemeURI = parser.GetTextForm() == Parser::TextForm::LengthPrefixed
                              ? stream.ReadLengthPrefixedText()
                              : stream.ReadZeroTerminatedText();
    }
}

DisplayableObject::Properties SCHM::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.insert(properties.end(), {{"Scheme type", impl->schemeType},
                                         {"Scheme version", Text::Number(impl->schemeVersion)},
                                         {"Scheme URI", impl->schemeURI}});
    return properties;
}

std::string SCHM::GetSchemeType() const {
    return impl->schemeType;
}
uint32_t SCHM::GetSchemeVersion() const {
    return impl->schemeVersion;
}
std::string SCHM::GetSchemeURI() const {
    return impl->schemeURI;
}
} // namespace ISOBMFF
