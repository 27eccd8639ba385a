/*
 * Decodes colour information whose layout depends on a leading four-character type: coded colour
 * values, an ICC profile, or something else. The type is stored first, and both ReadPayload and
 * PropertyList branch on it through the same two tests, so what is shown matches what was read.
 * Fields that belong to another layout are not filled by a read.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/COLR.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class COLR::IMPL {
public:
    bool IsCodedColour() const { return colourType == "nclx"; }
    // Two type codes lead to the same handling: the rest of the payload is the profile.
    bool IsProfile() const { return colourType == "rICC" || colourType == "prof"; }

    std::string colourType;
    uint16_t colourPrimaries = 0;
    uint16_t transferCharacteristics = 0;
    uint16_t matrixCoefficients = 0;
    bool fullRangeFlag = false;
    std::vector<uint8_t> iccProfile;
};

COLR::COLR(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

COLR::~COLR() = default;

void COLR::ReadPayload(Parser& parser, BinaryStream& stream) {
    impl->colourType = stream.ReadFourCharCode();
    if (impl->IsCodedColour()) {
        impl->colourPrimaries = stream.ReadU16BE();
        impl->transferCharacteristics = stream.ReadU16BE();
        impl->matrixCoefficients = stream.ReadU16BE();
        // The flag is the top bit and the other seven are ignored: 0x80 gives true, 0x7F gives
        // false.
        impl->fullRangeFlag = (stream.ReadU8() & 0x80) != 0;
    } else if (impl->IsProfile()) {
        // The profile is taken to run to the end of the payload, with no length read here.
        impl->iccProfile = stream.ReadByteBlock(stream.RemainingBytes());
    } else {
        // An unknown type is not an error. The bytes after the type code go to the base class and
        // can be had from GetPayload.
        Box::ReadPayload(parser, stream);
    }
}

DisplayableObject::Properties COLR::PropertyList() const {
    // The type is listed for every layout, so an unknown one still shows its code.
    Properties properties = {{"Colour type", impl->colourType}};
    if (impl->IsCodedColour()) {
        properties.insert(properties.end(),
                          {{"Colour primaries", Text::Number(impl->colourPrimaries)},
                           {"Transfer characteristics", Text::Number(impl->transferCharacteristics)},
                           {"Matrix coefficients", Text::Number(impl->matrixCoefficients)},
                           {"Full range flag", Text::YesNo(impl->fullRangeFlag)}});
    } else if (impl->IsProfile()) {
        properties.emplace_back("ICC profile", Text::ByteDump(impl->iccProfile));
    }
    return properties;
}

std::string COLR::GetColourType() const {
    return impl->colourType;
}
// This and the next three getters return 0 or false unless an "nclx" payload was read.
uint16_t COLR::GetColourPrimaries() const {
    return impl->colourPrimaries;
}
uint16_t COLR::GetTransferCharacteristics() const {
    return impl->transferCharacteristics;
}
uint16_t COLR::GetMatrixCoefficients() const {
    return impl->matrixCoefficients;
}
bool COLR::GetFullRangeFlag() const {
    return impl->fullRangeFlag;
}
std::vector<uint8_t> COLR::GetICCProfile() const {
    return impl->iccProfile;
}
} // namespace ISOBMFF
