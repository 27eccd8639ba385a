#pragma once

#include <ISOBMFF/FullBox.hpp>
#include <ISOBMFF/Matrix.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Movie header: timing of the whole movie and its display matrix, kept as stored.
class MVHD : public FullBox {
public:
    explicit MVHD(const std::string& name);
    ~MVHD() override;
    MVHD(const MVHD&) = delete;
    MVHD& operator=(const MVHD&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint64_t GetCreationTime() const;
    uint64_t GetModificationTime() const;
    uint32_t GetTimescale() const;
    uint64_t GetDuration() const;
    uint32_t GetRate() const;
    uint16_t GetVolume() const;
    Matrix GetMatrix() const;
    uint32_t GetNextTrackID() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
