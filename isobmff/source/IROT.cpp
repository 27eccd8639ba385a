/*
 * Reads a one-byte payload and keeps its low two bits as the angle.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/IROT.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class IROT::IMPL {
public:
    uint8_t angle = 0;
};

IROT::IROT(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

IROT::~IROT() = default;

void IROT::ReadPayload(Parser&, BinaryStream& stream) {
    // The mask drops the upper six bits, so the result is 0 to 3: a byte of 0x07 gives 3.
    impl->angle = stream.ReadU8() & 0x03;
}

DisplayableObject::Properties IROT::PropertyList() const {
    return {{"Angle", Text::Number(impl->angle)}};
}

uint8_t IROT::GetAngle() const {
    return impl->angle;
}
} // namespace ISOBMFF
