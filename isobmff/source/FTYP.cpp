/*
 * Reads the brand record: a major brand, a minor version and the compatible brands up to the end
 * of the payload. Reading also has an effect beyond this box, since the major brand sets the text
 * form on the Parser, which HDLR consults later. This box therefore has to be read before the
 * boxes whose texts depend on that form.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/FTYP.hpp>
#include <ISOBMFF/Parser.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class FTYP::IMPL {
public:
    std::string majorBrand;
    uint32_t minorVersion = 0;
    std::vector<std::string> compatibleBrands;
};

FTYP::FTYP(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

FTYP::~FTYP() = default;

void FTYP::ReadPayload(Parser& parser, BinaryStream& stream) {
    impl->majorBrand = stream.ReadFourCharCode();
    impl->minorVersion = stream.ReadU32BE();
    impl->compatibleBrands.clear();
    // The list has no count, so the end of the payload closes it: a payload of 20 bytes leaves 12
    // after the first two fields, which gives three brands.
    while (stream.RemainingBytes() != 0) {
        impl->compatibleBrands.push_back(stream.ReadFourCharCode());
    }
    // QuickTime files store their texts with a length byte; every box read from here on follows.
    parser.SetTextForm(impl->majorBrand == "qt  " ? Parser::TextForm::LengthPrefixed
                                                  : Parser::TextForm::ZeroTerminated);
}

DisplayableObject::Properties FTYP::PropertyList() const {
    return {{"Major brand", impl->majorBrand},
            {"Minor version", Text::Number(impl->minorVersion)},
            {"Compatible brands", Text::Join(impl->compatibleBrands)}};
}

std::string FTYP::GetMajorBrand() const {
    return impl->majorBrand;
}

uint32_t FTYP::GetMinorVersion() const {
    return impl->minorVersion;
}

std::vector<std::string> FTYP::GetCompatibleBrands() const {
    return impl->compatibleBrands;
}
} // namespace ISOBMFF
