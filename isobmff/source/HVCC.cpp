/*
 * Decodes an HEVC decoder configuration: a fixed run of 23 bytes, with several fields packed into
 * shared bytes, followed by arrays of NAL units. ReadPayload splits the fixed part and calls
 * IMPL::ReadArray for each array, which builds the NALUnit objects first and hands them to a new
 * Array. The result is a tree of box, arrays and units that the DisplayChildren and Describe
 * methods expose for output. Values are kept as stored, so adding back the 8 or the 1 in the
 * "minus" fields is left to the caller.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/HVCC.hpp>

#include "Text.hpp"

#include <utility>

namespace ISOBMFF {
class HVCC::Array::NALUnit::IMPL {
public:
    std::vector<uint8_t> data;
};

// Takes the bytes by value and moves them in, so a caller that passes a temporary, as ReadArray
// does, pays for no second copy.
HVCC::Array::NALUnit::NALUnit(std::vector<uint8_t> data) : impl(std::make_unique<IMPL>()) {
    impl->data = std::move(data);
}

HVCC::Array::NALUnit::~NALUnit() = default;

DisplayableObject::Properties HVCC::Array::NALUnit::PropertyList() const {
    return {{"Data", Text::ByteDump(impl->data)}, {"Size", Text::Number(impl->data.size())}};
}

std::string HVCC::Array::NALUnit::GetName() const {
    return "NALUnit";
}

std::vector<uint8_t> HVCC::Array::NALUnit::GetPayload() const {
    return impl->data;
}

class HVCC::Array::IMPL {
public:
    // The constructor fills these fields by position, so their order must match its initialiser
    // list.
    bool arrayCompleteness = false;
    uint8_t nalUnitType = 0;
    std::vector<std::shared_ptr<NALUnit>> nalUnits;
};

HVCC::Array::Array(bool arrayCompleteness, uint8_t nalUnitType,
                   std::vector<std::shared_ptr<NALUnit>> nalUnits)
    : impl(std::make_unique<IMPL>()) {
    *impl = {arrayCompleteness, nalUnitType, std::move(nalUnits)};
}

HVCC::Array::~Array() = default;

DisplayableObject::Properties HVCC::Array::PropertyList() const {
    return {{"Array completeness", Text::YesNo(impl->arrayCompleteness)},
            {"NAL unit type", Text::Number(impl->nalUnitType)},
            {"NAL units", Text::Number(impl->nalUnits.size())}};
}

std::string HVCC::Array::GetName() const {
    return "Array";
}

std::vector<std::shared_ptr<DisplayableObject>> HVCC::Array::DisplayChildren() const {
    // The iterator pair selects the vector's range constructor, which turns each NALUnit pointer
    // into a base pointer to the same object.
    return {impl->nalUnits.begin(), impl->nalUnits.end()};
}

// Both bases offer a Describe, so the override calls each by name: the array's own description
// comes first, then the block of its units.
void HVCC::Array::Describe(std::ostream& os, std::size_t indentLevel) const {
    DisplayableObject::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

bool HVCC::Array::GetArrayCompleteness() const {
    return impl->arrayCompleteness;
}
uint8_t HVCC::Array::GetNALUnitType() const {
    return impl->nalUnitType;
}
std::vector<std::shared_ptr<HVCC::Array::NALUnit>> HVCC::Array::GetNALUnits() const {
    return impl->nalUnits;
}

class HVCC::IMPL {
public:
    // One array is a header byte, a 16-bit unit count, then units that each carry a 16-bit length
    // before their bytes. For example, A1 00 01 00 03 followed by three bytes gives one unit of
    // size 3.
    static std::shared_ptr<Array> ReadArray(BinaryStream& stream) {
        const uint8_t header = stream.ReadU8();
        const uint16_t count = stream.ReadU16BE();
        std::vector<std::shared_ptr<Array::NALUnit>> nalUnits;
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t length = stream.ReadU16BE();
            nalUnits.push_back(std::make_shared<Array::NALUnit>(stream.ReadByteBlock(length)));
        }
        // Bit 7 is the completeness mark and the low six bits are the type, while bit 6 is
        // dropped: 0xA1 gives true and 33.
        return std::make_shared<Array>((header & 0x80) != 0, header & 0x3F, std::move(nalUnits));
    }

    uint8_t configurationVersion = 0;
    uint8_t generalProfileSpace = 0;
    uint8_t generalTierFlag = 0;
    uint8_t generalProfileIDC = 0;
    uint32_t generalProfileCompatibilityFlags = 0;
    uint64_t generalConstraintIndicatorFlags = 0;
    uint8_t generalLevelIDC = 0;
    uint16_t minSpatialSegmentationIDC = 0;
    uint8_t parallelismType = 0;
    uint8_t chromaFormat = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;
    uint8_t numTemporalLayers = 0;
    uint8_t temporalIdNested = 0;
    uint8_t lengthSizeMinusOne = 0;
    std::vector<std::shared_ptr<Array>> arrays;
};

HVCC::HVCC(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

HVCC::~HVCC() = default;

void HVCC::ReadPayload(Parser&, BinaryStream& stream) {
    auto& c = *impl;
    c.configurationVersion = stream.ReadU8();
    const uint8_t profile = stream.ReadU8();
    // Two, one and five bits share this byte: 0x21 gives profile space 0, tier flag 1 and profile
    // IDC 1.
    c.generalProfileSpace = profile >> 6;
    c.generalTierFlag = (profile >> 5) & 0x01;
    c.generalProfileIDC = profile & 0x1F;
    c.generalProfileCompatibilityFlags = stream.ReadU32BE();
    // The constraint flags are 48 bits, read as 16 and then 32. The high part has its own
    // statement because the language does not fix which operand of | is evaluated first, and it is
    // held in 64 bits so that the shift by 32 keeps its value. High 0x9000 with low 0 gives
    // 0x900000000000.
    const uint64_t constraintHigh = stream.ReadU16BE();
    c.generalConstraintIndicatorFlags = (constraintHigh << 32) | stream.ReadU32BE();
    c.generalLevelIDC = stream.ReadU8();
    // The masks from here to the chroma bit depth keep the low bits and discard the rest: 0xF000
    // gives 0 here, and 0xFA read as the luma depth gives 2, meaning 10 bits.
    c.minSpatialSegmentationIDC = stream.ReadU16BE() & 0x0FFF;
    c.parallelismType = stream.ReadU8() & 0x03;
    c.chromaFormat = stream.ReadU8() & 0x03;
    c.bitDepthLumaMinus8 = stream.ReadU8() & 0x07;
    c.bitDepthChromaMinus8 = stream.ReadU8() & 0x07;
    c.avgFrameRate = stream.ReadU16BE();
    const uint8_t layers = stream.ReadU8();
    // Packed as two, three, one and two bits: 0x0F gives constant frame rate 0, one temporal
    // layer, nested 1 and a length size of 3, meaning 4-byte lengths.
    c.constantFrameRate = layers >> 6;
    c.numTemporalLayers = (layers >> 3) & 0x07;
    c.temporalIdNested = (layers >> 2) & 0x01;
    c.lengthSizeMinusOne = layers & 0x03;
    const uint8_t arrayCount = stream.ReadU8();
    // Dropping the earlier arrays keeps a second read from adding to the first.
    c.arrays.clear();
    // Writers that announce more arrays than they store are tolerated: the list ends with the payload.
    for (uint8_t i = 0; i < arrayCount && stream.RemainingBytes() != 0; ++i) {
        c.arrays.push_back(IMPL::ReadArray(stream));
    }
}

DisplayableObject::Properties HVCC::PropertyList() const {
    const auto& c = *impl;
    return {{"Configuration version", Text::Number(c.configurationVersion)},
            {"General profile space", Text::Number(c.generalProfileSpace)},
            {"General tier flag", Text::Hex(c.generalTierFlag, 2)},
            {"General profile IDC", Text::Number(c.generalProfileIDC)},
            {"General profile compatibility flags", Text::Hex(c.generalProfileCompatibilityFlags, 8)},
            {"General constraint indicator flags", Text::Hex(c.generalConstraintIndicatorFlags, 16)},
            {"General level IDC", Text::Number(c.generalLevelIDC)},
            {"Min spacial segmentation IDC", Text::Number(c.minSpatialSegmentationIDC)},
            {"Parallelism type", Text::Number(c.parallelismType)},
            {"Chroma format", Text::Number(c.chromaFormat)},
            {"Bit depth luma minus 8", Text::Number(c.bitDepthLumaMinus8)},
            {"Bit depth chroma minus 8", Text::Number(c.bitDepthChromaMinus8)},
            {"Avg frame rate", Text::Number(c.avgFrameRate)},
            {"Constant frame rate", Text::Number(c.constantFrameRate)},
            {"Num temporal layers", Text::Number(c.numTemporalLayers)},
            {"Temporal id nested", Text::Number(c.temporalIdNested)},
            {"Length size minus one", Text::Number(c.lengthSizeMinusOne)},
            {"Arrays", Text::Number(c.arrays.size())}};
}

std::vector<std::shared_ptr<DisplayableObject>> HVCC::DisplayChildren() const {
    return {impl->arrays.begin(), impl->arrays.end()};
}

void HVCC::Describe(std::ostream& os, std::size_t indentLevel) const {
    Box::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint8_t HVCC::GetConfigurationVersion() const {
    return impl->configurationVersion;
}
uint8_t HVCC::GetGeneralProfileSpace() const {
    return impl->generalProfileSpace;
}
uint8_t HVCC::GetGeneralTierFlag() const {
    return impl->generalTierFlag;
}
uint8_t HVCC::GetGeneralProfileIDC() const {
    return impl->generalProfileIDC;
}
uint32_t HVCC::GetGeneralProfileCompatibilityFlags() const {
    return impl->generalProfileCompatibilityFlags;
}
uint64_t HVCC::GetGeneralConstraintIndicatorFlags() const {
    return impl->generalConstraintIndicatorFlags;
}
uint8_t HVCC::GetGeneralLevelIDC() const {
    return impl->generalLevelIDC;
}
uint16_t HVCC::GetMinSpatialSegmentationIDC() const {
    return impl->minSpatialSegmentationIDC;
}
uint8_t HVCC::GetParallelismType() const {
    return impl->parallelismType;
}
uint8_t HVCC::GetChromaFormat() const {
    return impl->chromaFormat;
}
uint8_t HVCC::GetBitDepthLumaMinus8() const {
    return impl->bitDepthLumaMinus8;
}
uint8_t HVCC::GetBitDepthChromaMinus8() const {
    return impl->bitDepthChromaMinus8;
}
uint16_t HVCC::GetAvgFrameRate() const {
    return impl->avgFrameRate;
}
uint8_t HVCC::GetConstantFrameRate() const {
    return impl->constantFrameRate;
}
uint8_t HVCC::GetNumTemporalLayers() const {
    return impl->numTemporalLayers;
}
uint8_t HVCC::GetTemporalIdNested() const {
    return impl->temporalIdNested;
}
uint8_t HVCC::GetLengthSizeMinusOne() const {
    return impl->lengthSizeMinusOne;
}
// The vector is a copy but its pointers are shared with the box, so callers see the same Array
// objects.
std::vector<std::shared_ptr<HVCC::Array>> HVCC::GetArrays() const {
    return impl->arrays;
}
} // namespace ISOBMFF
