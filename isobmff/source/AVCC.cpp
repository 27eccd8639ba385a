/*
 * Decodes the H.264 decoder configuration record: profile and level bytes, the size of NAL length
 * fields, then the sequence and picture parameter sets. ReadPayload drives the parsing, and each
 * NALUnit reads its own length and bytes from the same stream, so the units must be built in
 * stream order. The declared set counts are kept beside the lists, because a list can end up
 * shorter than its count. For display, the units appear as children of the box.
 */
#include <ISOBMFF/AVCC.hpp>
#include <ISOBMFF/BinaryStream.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class AVCC::IMPL {
public:
    uint8_t configurationVersion = 0;
    uint8_t avcProfile = 0;
    uint8_t profileCompatibility = 0;
    uint8_t avcLevel = 0;
    // One less than the number of bytes in each NAL length field, so 3 means four-byte lengths.
    uint8_t lengthSizeMinusOne = 0;
    // The count as declared in the record; the list below may hold fewer units.
    uint8_t numberOfSequenceParameterSets = 0;
    std::vector<std::shared_ptr<NALUnit>> sequenceParameterSets;
    uint8_t numberOfPictureParameterSets = 0;
    std::vector<std::shared_ptr<NALUnit>> pictureParameterSets;
};

namespace {
// A parameter-set list may be cut short by the end of the payload; that is not an error.
std::vector<std::shared_ptr<AVCC::NALUnit>> ReadParameterSets(BinaryStream& stream, uint8_t count) {
    std::vector<std::shared_ptr<AVCC::NALUnit>> units;
    // Checked before each unit, so a payload that ends between units gives a shorter list. One
    // that ends inside a unit still throws from the NALUnit constructor. A count of 255 is the
    // largest possible and ends the loop before i can wrap.
    for (uint8_t i = 0; i < count && stream.RemainingBytes() != 0; ++i) {
        units.push_back(std::make_shared<AVCC::NALUnit>(stream));
    }
    return units;
}
} // namespace

AVCC::AVCC(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

AVCC::~AVCC() = default;

void AVCC::ReadPayload(Parser&, BinaryStream& stream) {
    impl->configurationVersion = stream.ReadU8();
    impl->avcProfile = stream.ReadU8();
    impl->profileCompatibility = stream.ReadU8();
    impl->avcLevel = stream.ReadU8();
    // The upper six bits are reserved and masked off: 0xFF gives 3.
    impl->lengthSizeMinusOne = stream.ReadU8() & 0x03;
    // The upper three bits are reserved, leaving a count of 0 to 31: 0xE1 gives 1.
    impl->numberOfSequenceParameterSets = stream.ReadU8() & 0x1F;
    impl->sequenceParameterSets = ReadParameterSets(stream, impl->numberOfSequenceParameterSets);
    // Unlike the sequence count, this one uses the full byte. It follows directly after the last
    // sequence set, so those must be consumed first.
    impl->numberOfPictureParameterSets = stream.ReadU8();
    impl->pictureParameterSets = ReadParameterSets(stream, impl->numberOfPictureParameterSets);
}

DisplayableObject::Properties AVCC::PropertyList() const {
    return {{"Configuration version", Text::Number(impl->configurationVersion)},
            {"AVC profile", Text::Number(impl->avcProfile)},
            {"Profile compatibility", Text::Number(impl->profileCompatibility)},
            {"AVC level", Text::Number(impl->avcLevel)},
            {"Length size (minus one)", Text::Number(impl->lengthSizeMinusOne)},
            {"Number of Sequence Parameter Sets", Text::Number(impl->numberOfSequenceParameterSets)},
            {"Number of Picture Parameter Sets", Text::Number(impl->numberOfPictureParameterSets)},
            {"SPS NAL Units", Text::Number(impl->sequenceParameterSets.size())},
            {"PPS NAL Units", Text::Number(impl->pictureParameterSets.size())}};
}

std::vector<std::shared_ptr<DisplayableObject>> AVCC::DisplayChildren() const {
    // Copies pointers, not units: sequence sets come first, then picture sets, as in the record.
    std::vector<std::shared_ptr<DisplayableObject>> children(impl->sequenceParameterSets.begin(),
                                                             impl->sequenceParameterSets.end());
    children.insert(children.end(), impl->pictureParameterSets.begin(), impl->pictureParameterSets.end());
    return children;
}

void AVCC::Describe(std::ostream& os, std::size_t indentLevel) const {
    // Both bases have a Describe, so each is called by name: the box's own fields first, then the
    // container's part.
    Box::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint8_t AVCC::GetConfigurationVersion() const {
    return impl->configurationVersion;
}
uint8_t AVCC::GetAVCProfile() const {
    return impl->avcProfile;
}
uint8_t AVCC::GetProfileCompatibility() const {
    return impl->profileCompatibility;
}
uint8_t AVCC::GetAVCLevel() const {
    return impl->avcLevel;
}
uint8_t AVCC::GetLengthSizeMinusOne() const {
    return impl->lengthSizeMinusOne;
}
uint8_t AVCC::GetNumberOfSequenceParameterSets() const {
    return impl->numberOfSequenceParameterSets;
}
uint8_t AVCC::GetNumberOfPictureParameterSets() const {
    return impl->numberOfPictureParameterSets;
}
// The returned vector is a copy, but its units are shared with the box.
std::vector<std::shared_ptr<AVCC::NALUnit>> AVCC::GetSequenceParameterSets() const {
    return impl->sequenceParameterSets;
}
std::vector<std::shared_ptr<AVCC::NALUnit>> AVCC::GetPictureParameterSets() const {
    return impl->pictureParameterSets;
}

class AVCC::NALUnit::IMPL {
public:
    std::vector<uint8_t> data;
};

AVCC::NALUnit::NALUnit(BinaryStream& stream) : impl(std::make_unique<IMPL>()) {
    // A 16-bit length precedes the bytes and is not kept: the bytes 00 02 67 42 give data 67 42. A
    // length beyond the rest of the stream makes ReadByteBlock throw.
    const uint16_t length = stream.ReadU16BE();
    impl->data = stream.ReadByteBlock(length);
}

AVCC::NALUnit::~NALUnit() = default;

DisplayableObject::Properties AVCC::NALUnit::PropertyList() const {
    // The length shown is the size of the stored data, which equals the length read.
    return {{"Length", Text::Number(impl->data.size())}, {"Data", Text::ByteDump(impl->data)}};
}

std::string AVCC::NALUnit::GetName() const {
    return "NALUnit";
}

std::vector<uint8_t> AVCC::NALUnit::GetData() const {
    return impl->data;
}
} // namespace ISOBMFF
