#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// AV1 codec configuration: the profile, level and sample layout of the sequence, and the OBUs (a sequence
// header, metadata) that a decoder needs before the first picture.
class AV1C : public Box {
public:
    explicit AV1C(const std::string& name);
    ~AV1C() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint8_t GetMarker() const;
    uint8_t GetVersion() const;
    uint8_t GetSeqProfile() const;
    uint8_t GetSeqLevelIdx0() const;
    uint8_t GetSeqTier0() const;
    // 8, 10 or 12, from the high_bitdepth and twelve_bit flags.
    uint8_t GetBitDepth() const;
    bool GetMonochrome() const;
    uint8_t GetChromaSubsamplingX() const;
    uint8_t GetChromaSubsamplingY() const;
    uint8_t GetChromaSamplePosition() const;
    // The delay in frames, 0 when the configuration states none.
    uint8_t GetInitialPresentationDelay() const;
    // The configuration OBUs in the low-overhead format (each with its size field).
    std::vector<uint8_t> GetConfigOBUs() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
