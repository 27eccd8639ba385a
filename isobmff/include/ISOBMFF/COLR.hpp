#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Colour information: either the coded colour description ("nclx") or an ICC profile ("rICC",
// "prof"). Other colour types keep the bytes after their type as generic data.
class COLR : public Box {
public:
    explicit COLR(const std::string& name);
    ~COLR() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::string GetColourType() const;
    uint16_t GetColourPrimaries() const;
    uint16_t GetTransferCharacteristics() const;
    uint16_t GetMatrixCoefficients() const;
    bool GetFullRangeFlag() const;
    std::vector<uint8_t> GetICCProfile() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
