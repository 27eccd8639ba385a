/*
 * Reads the rotation of an image item and gives it as a count, not in degrees.
 */
#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// Image rotation, in quarter turns (0 to 3).
class IROT : public Box {
public:
    explicit IROT(const std::string& name);
    ~IROT() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    // 1 is 90 degrees anti-clockwise, 3 is 270.
    uint8_t GetAngle() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
