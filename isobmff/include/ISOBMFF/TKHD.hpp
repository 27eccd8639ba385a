/*
 * Declares a full box that parses one track's header from a stream. ReadPayload fills the private
 * state, which PropertyList and the getters then read.
 */
#pragma once

#include <ISOBMFF/FullBox.hpp>
#include <ISOBMFF/Matrix.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Track header: identity, timing, layering and the display matrix and size of one track.
class TKHD : public FullBox {
public:
    explicit TKHD(const std::string& name);
    ~TKHD() override;
    TKHD(const TKHD&) = delete;
    TKHD& operator=(const TKHD&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint64_t GetCreationTime() const;
    uint64_t GetModificationTime() const;
    uint32_t GetTrackID() const;
    uint64_t GetDuration() const;
    uint16_t GetLayer() const;
    uint16_t GetAlternateGroup() const;
    uint16_t GetVolume() const;
    Matrix GetMatrix() const;
    float GetWidth() const;
    float GetHeight() const;

private:
    class IMPL;
    // IMPL is incomplete here, so the destructor has to be defined where IMPL is complete, or
    // unique_ptr could not delete it.
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
