/*
 * Decodes the AV1 codec configuration record: four bytes of packed bit fields, then configuration
 * OBUs up to the end of the payload. ReadPayload unpacks the fields into IMPL with shifts and
 * masks, and the getters and PropertyList report from there. Bit depth is not stored as a number
 * but derived from two flags on request.
 */
#include <ISOBMFF/AV1C.hpp>
#include <ISOBMFF/BinaryStream.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class AV1C::IMPL {
public:
    uint8_t marker = 0;
    uint8_t version = 0;
    uint8_t seqProfile = 0;
    uint8_t seqLevelIdx0 = 0;
    uint8_t seqTier0 = 0;
    bool highBitDepth = false;
    // Counts towards the bit depth only when highBitDepth is set as well.
    bool twelveBit = false;
    bool monochrome = false;
    uint8_t chromaSubsamplingX = 0;
    uint8_t chromaSubsamplingY = 0;
    uint8_t chromaSamplePosition = 0;
    // Holds the decoded count, not the stored value; 0 means the record gave no delay.
    uint8_t initialPresentationDelay = 0;
    std::vector<uint8_t> configOBUs;
};

AV1C::AV1C(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

AV1C::~AV1C() = default;

void AV1C::ReadPayload(Parser&, BinaryStream& stream) {
    const uint8_t first = stream.ReadU8();
    // One marker bit above seven version bits: 0x81 gives marker 1 and version 1.
    impl->marker = first >> 7;
    impl->version = first & 0x7F;
    const uint8_t second = stream.ReadU8();
    // Three profile bits above five level bits: 0x28 gives profile 1 and level index 8.
    impl->seqProfile = second >> 5;
    impl->seqLevelIdx0 = second & 0x1F;
    const uint8_t layout = stream.ReadU8();
    // Seven fields share this byte, from the top bit down. 0x4C (0100 1100) gives tier 0, high bit
    // depth, not twelve-bit, not monochrome, subsampling 1 in both x and y, and sample position 0.
    impl->seqTier0 = layout >> 7;
    impl->highBitDepth = (layout >> 6) & 1;
    impl->twelveBit = (layout >> 5) & 1;
    impl->monochrome = (layout >> 4) & 1;
    impl->chromaSubsamplingX = (layout >> 3) & 1;
    impl->chromaSubsamplingY = (layout >> 2) & 1;
    impl->chromaSamplePosition = layout & 3;
    const uint8_t delay = stream.ReadU8();
    // Bit 4 says whether a delay is present, and the low four bits hold it minus one: 0x13 gives
    // 4, while 0x03 gives 0 because the flag is clear.
    impl->initialPresentationDelay = (delay & 0x10) ? (delay & 0x0F) + 1 : 0;
    // The OBUs have no length of their own, so the stream must end where this box ends. With
    // nothing left, the block is empty.
    impl->configOBUs = stream.ReadByteBlock(stream.RemainingBytes());
}

DisplayableObject::Properties AV1C::PropertyList() const {
    return {{"Marker", Text::Number(impl->marker)},
            {"Version", Text::Number(impl->version)},
            {"Seq profile", Text::Number(impl->seqProfile)},
            {"Seq level idx 0", Text::Number(impl->seqLevelIdx0)},
            {"Seq tier 0", Text::Number(impl->seqTier0)},
            {"Bit depth", Text::Number(GetBitDepth())},
            {"Monochrome", Text::YesNo(impl->monochrome)},
            {"Chroma subsampling x", Text::Number(impl->chromaSubsamplingX)},
            {"Chroma subsampling y", Text::Number(impl->chromaSubsamplingY)},
            {"Chroma sample position", Text::Number(impl->chromaSamplePosition)},
            {"Initial presentation delay", Text::Number(impl->initialPresentationDelay)},
            {"Config OBUs", Text::ByteDump(impl->configOBUs)}};
}

uint8_t AV1C::GetMarker() const {
    return impl->marker;
}

uint8_t AV1C::GetVersion() const {
    return impl->version;
}

uint8_t AV1C::GetSeqProfile() const {
    return impl->seqProfile;
}

uint8_t AV1C::GetSeqLevelIdx0() const {
    return impl->seqLevelIdx0;
}

uint8_t AV1C::GetSeqTier0() const {
    return impl->seqTier0;
}

uint8_t AV1C::GetBitDepth() const {
    if (!impl->highBitDepth) {
        return 8;
    }
    // With highBitDepth set, the second flag picks 12 over 10; without it the depth is 8 whatever
    // twelveBit holds.
    return impl->twelveBit ? 12 : 10;
}

bool AV1C::GetMonochrome() const {
    return impl->monochrome;
}

uint8_t AV1C::GetChromaSubsamplingX() const {
    return impl->chromaSubsamplingX;
}

uint8_t AV1C::GetChromaSubsamplingY() const {
    return impl->chromaSubsamplingY;
}

uint8_t AV1C::GetChromaSamplePosition() const {
    return impl->chromaSamplePosition;
}

uint8_t AV1C::GetInitialPresentationDelay() const {
    return impl->initialPresentationDelay;
}

std::vector<uint8_t> AV1C::GetConfigOBUs() const {
    return impl->configOBUs;
}
} // namespace ISOBMFF
