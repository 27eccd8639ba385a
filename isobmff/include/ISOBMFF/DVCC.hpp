#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// Dolby Vision configuration ("dvcC" up to profile 7, "dvvC" for 8 to 10, "dvwC" beyond), in a video sample
// entry: the profile and level, which layers the stream has, and what its base layer is compatible with
// (0 nothing, 1 HDR10, 2 SDR, 4 HLG, 6 Ultra HD Blu-ray).
class DVCC : public Box {
public:
    explicit DVCC(const std::string& name);
    ~DVCC() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint8_t GetProfile() const;
    uint8_t GetLevel() const;
    bool HasRpu() const;
    bool HasEnhancementLayer() const;
    bool HasBaseLayer() const;
    uint8_t GetBaseLayerCompatibility() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
