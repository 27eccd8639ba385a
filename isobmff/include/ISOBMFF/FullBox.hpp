#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// A box whose payload starts with a version byte and 24 bits of flags.
class FullBox : public Box {
public:
    explicit FullBox(const std::string& name);
    ~FullBox() override;

    // Reads exactly the 4 header bytes; derived boxes read their own fields after it.
    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint8_t GetVersion() const;
    uint32_t GetFlags() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
