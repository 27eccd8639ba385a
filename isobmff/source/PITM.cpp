/*
 * Reads a single item ID whose width depends on the box version, and stores it as 32 bits either
 * way.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/PITM.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class PITM::IMPL {
public:
    uint32_t itemID = 0;
};

PITM::PITM(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

PITM::~PITM() = default;

void PITM::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // Version 0 takes 2 bytes and any other version 4, so the version must have been read first.
    impl->itemID = GetVersion() == 0 ? stream.ReadU16BE() : stream.ReadU32BE();
}

DisplayableObject::Properties PITM::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.emplace_back("Item ID", Text::Number(impl->itemID));
    return properties;
}

uint32_t PITM::GetItemID() const {
    return impl->itemID;
}
} // namespace ISOBMFF
