/*
 * Carries HEVC decoder set-up in three levels: the box holds Array records, and an Array holds NAL
 * units of one type. ReadPayload fills the scalar fields and the arrays from the stream, so it has
 * to run before the getters mean anything. For text output the box and its arrays expose their
 * next level through DisplayChildren.
 */
#pragma once

#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// HEVC decoder configuration: profile, tier and level, and the arrays of parameter-set NAL units
// (VPS, SPS, PPS, SEI) that a decoder needs before the first picture.
class HVCC : public Box, public DisplayableObjectContainer {
public:
    // Both bases declare a virtual Describe with the same signature. The one override below serves
    // calls through either base; without it, a call on an Array would be ambiguous.
    class Array : public DisplayableObject, public DisplayableObjectContainer {
    public:
        // One NAL unit, without start code or length prefix.
        class NALUnit : public DisplayableObject {
        public:
            explicit NALUnit(std::vector<uint8_t> data);
            ~NALUnit() override;
            NALUnit(const NALUnit&) = delete;
            NALUnit& operator=(const NALUnit&) = delete;

            Properties PropertyList() const override;
            std::string GetName() const override;

            // Returned by value; a caller writing a byte stream has to put a start code before
            // these bytes.
            std::vector<uint8_t> GetPayload() const;

        private:
            class IMPL;
            // IMPL is incomplete here, so the destructor must be defined where IMPL is complete.
            std::unique_ptr<IMPL> impl;
        };

        Array(bool arrayCompleteness, uint8_t nalUnitType, std::vector<std::shared_ptr<NALUnit>> nalUnits);
        ~Array() override;
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;

        Properties PropertyList() const override;
        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
        void Describe(std::ostream& os, std::size_t indentLevel) const override;

        bool GetArrayCompleteness() const;
        uint8_t GetNALUnitType() const;
        std::vector<std::shared_ptr<NALUnit>> GetNALUnits() const;

    private:
        class IMPL;
        std::unique_ptr<IMPL> impl;
    };

    explicit HVCC(const std::string& name);
    ~HVCC() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    uint8_t GetConfigurationVersion() const;
    uint8_t GetGeneralProfileSpace() const;
    uint8_t GetGeneralTierFlag() const;
    uint8_t GetGeneralProfileIDC() const;
    uint32_t GetGeneralProfileCompatibilityFlags() const;
    // 48 bits.
    uint64_t GetGeneralConstraintIndicatorFlags() const;
    uint8_t GetGeneralLevelIDC() const;
    uint16_t GetMinSpatialSegmentationIDC() const;
    uint8_t GetParallelismType() const;
    uint8_t GetChromaFormat() const;
    // Stored as the depth less 8, so 2 means 10-bit luma.
    uint8_t GetBitDepthLumaMinus8() const;
    uint8_t GetBitDepthChromaMinus8() const;
    // In frames per 256 seconds: 6400 is 25 frames a second.
    uint16_t GetAvgFrameRate() const;
    uint8_t GetConstantFrameRate() const;
    uint8_t GetNumTemporalLayers() const;
    uint8_t GetTemporalIdNested() const;
    // Add 1 for the byte count of the length before a NAL unit in the samples: 3 means 4 bytes.
    uint8_t GetLengthSizeMinusOne() const;
    std::vector<std::shared_ptr<Array>> GetArrays() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
