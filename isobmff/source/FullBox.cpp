/*
 * Reads the four bytes that open a versioned box, which subclasses read first because the layout
 * of their own fields may depend on them.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/FullBox.hpp>

#include "Text.hpp"

#include <array>

namespace ISOBMFF {
class FullBox::IMPL {
public:
    uint8_t version = 0;
    uint32_t flags = 0;
};

FullBox::FullBox(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

FullBox::~FullBox() = default;

void FullBox::ReadPayload(Parser&, BinaryStream& stream) {
    std::array<uint8_t, 4> header{};
    stream.Read(header.data(), header.size());
    impl->version = header[0];
    // The flags are 24 bits, high byte first: the bytes 01 00 00 07 give version 1 and flags 7.
    impl->flags =
        (static_cast<uint32_t>(header[1]) << 16) | (static_cast<uint32_t>(header[2]) << 8) | header[3];
}

DisplayableObject::Properties FullBox::PropertyList() const {
    return {{"Version", Text::Number(impl->version)}, {"Flags", Text::Flags(impl->flags)}};
}

uint8_t FullBox::GetVersion() const {
    return impl->version;
}

uint32_t FullBox::GetFlags() const {
    return impl->flags;
}
} // namespace ISOBMFF
