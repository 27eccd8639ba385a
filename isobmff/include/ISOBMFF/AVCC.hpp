#pragma once

#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// H.264 decoder configuration: profile and level, the NAL length size and the sequence and picture
// parameter sets a decoder needs before the first frame.
class AVCC : public Box, public DisplayableObjectContainer {
public:
    class NALUnit;

    explicit AVCC(const std::string& name);
    ~AVCC() override;
    AVCC(const AVCC&) = delete;
    AVCC& operator=(const AVCC&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    // The sequence parameter sets followed by the picture parameter sets.
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    uint8_t GetConfigurationVersion() const;
    uint8_t GetAVCProfile() const;
    uint8_t GetProfileCompatibility() const;
    uint8_t GetAVCLevel() const;
    uint8_t GetLengthSizeMinusOne() const;
    // The counts as stored; the lists hold the units really present, which can be fewer.
    uint8_t GetNumberOfSequenceParameterSets() const;
    uint8_t GetNumberOfPictureParameterSets() const;
    std::vector<std::shared_ptr<NALUnit>> GetSequenceParameterSets() const;
    std::vector<std::shared_ptr<NALUnit>> GetPictureParameterSets() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};

// One parameter set of an "avcC" box, without its length prefix.
class AVCC::NALUnit : public DisplayableObject {
public:
    // Reads a 16-bit length and that many bytes.
    explicit NALUnit(BinaryStream& stream);
    ~NALUnit() override;
    NALUnit(const NALUnit&) = delete;
    NALUnit& operator=(const NALUnit&) = delete;

    Properties PropertyList() const override;
    std::string GetName() const override;

    std::vector<uint8_t> GetData() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
