/*
 * Decodes the Dolby Vision configuration record, in which profile, level and three layer flags
 * share one 16-bit value. ReadPayload splits that value into IMPL, and the getters and
 * PropertyList report the parts.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/DVCC.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class DVCC::IMPL {
public:
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint8_t profile = 0;
    uint8_t level = 0;
    bool rpu = false;
    bool enhancementLayer = false;
    bool baseLayer = false;
    uint8_t compatibility = 0;
};

DVCC::DVCC(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

DVCC::~DVCC() = default;

// The record's first five bytes; the rest are reserved.
void DVCC::ReadPayload(Parser&, BinaryStream& stream) {
    impl->versionMajor = stream.ReadU8();
    impl->versionMinor = stream.ReadU8();
    uint16_t const bits = stream.ReadU16BE();
    // From the top: seven profile bits, six level bits, then one bit for each flag. 0x1035 gives
    // profile 8 (0x1035 >> 9), level 6 (0x206 & 0x3F), RPU set, enhancement layer clear and base
    // layer set.
    impl->profile = static_cast<uint8_t>(bits >> 9);
    impl->level = static_cast<uint8_t>((bits >> 3) & 0x3F);
    // Conversion to bool turns any nonzero result into true, so the flags need no shift.
    impl->rpu = bits & 0x4;
    impl->enhancementLayer = bits & 0x2;
    impl->baseLayer = bits & 0x1;
    // The upper four bits hold the value: 0x10 gives 1. The lower four are dropped.
    impl->compatibility = static_cast<uint8_t>(stream.ReadU8() >> 4);
}

DisplayableObject::Properties DVCC::PropertyList() const {
    // Joined as text, major then minor, so 1 and 0 show as "1.0".
    return {{"Version", Text::Number(impl->versionMajor) + "." + Text::Number(impl->versionMinor)},
            {"Profile", Text::Number(impl->profile)},
            {"Level", Text::Number(impl->level)},
            {"RPU", Text::YesNo(impl->rpu)},
            {"Enhancement layer", Text::YesNo(impl->enhancementLayer)},
            {"Base layer", Text::YesNo(impl->baseLayer)},
            {"Base layer compatibility", Text::Number(impl->compatibility)}};
}

uint8_t DVCC::GetProfile() const {
    return impl->profile;
}

uint8_t DVCC::GetLevel() const {
    return impl->level;
}

bool DVCC::HasRpu() const {
    return impl->rpu;
}

bool DVCC::HasEnhancementLayer() const {
    return impl->enhancementLayer;
}

bool DVCC::HasBaseLayer() const {
    return impl->baseLayer;
}

uint8_t DVCC::GetBaseLayerCompatibility() const {
    return impl->compatibility;
}
} // namespace ISOBMFF
