#pragma once

#include <ISOBMFF/Box.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Original format of a protected sample entry: the coding name the entry had before protection.
class FRMA : public Box {
public:
    explicit FRMA(const std::string& name);
    ~FRMA() override;
    FRMA(const FRMA&) = delete;
    FRMA& operator=(const FRMA&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::string GetDataFormat() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
