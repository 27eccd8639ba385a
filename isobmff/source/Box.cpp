/*
 * Supplies what boxes have in common: a name and, unless a derived class overrides ReadPayload,
 * the payload as raw bytes.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Box.hpp>

namespace ISOBMFF {
class Box::IMPL {
public:
    explicit IMPL(const std::string& boxName) : name(boxName) {}

    std::string name;
    std::vector<uint8_t> data;
};

Box::Box(const std::string& name) : impl(std::make_unique<IMPL>(name)) {}

Box::~Box() = default;

DisplayableObject::Properties Box::PropertyList() const {
    // With no properties, Describe prints the name line alone.
    return {};
}

std::string Box::GetName() const {
    return impl->name;
}

void Box::ReadPayload(Parser&, BinaryStream& stream) {
    // Takes everything up to the stream's end, so the stream must be limited to this box's
    // payload.
    impl->data = stream.ReadByteBlock(stream.RemainingBytes());
}

std::vector<uint8_t> Box::GetPayload() const {
    return impl->data;
}
} // namespace ISOBMFF
