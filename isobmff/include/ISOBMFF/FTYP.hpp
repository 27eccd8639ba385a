#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// File type: major brand, minor version and compatible brands. Reading it also sets the parser's
// preferred text form for every box that follows.
class FTYP : public Box {
public:
    explicit FTYP(const std::string& name);
    ~FTYP() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::string GetMajorBrand() const;
    uint32_t GetMinorVersion() const;
    std::vector<std::string> GetCompatibleBrands() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
