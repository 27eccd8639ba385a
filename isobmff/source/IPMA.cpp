/*
 * Decodes a table that links item IDs to numbered properties. ReadPayload takes the ID width from
 * the version and the index width from the flags, then ReadEntry reads each item and calls
 * ReadAssociation for each of its links. The result is a tree of entries and associations in
 * payload order, in which repeated item IDs are not merged.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/IPMA.hpp>

#include "Text.hpp"

#include <utility>

namespace ISOBMFF {
class IPMA::Entry::Association::IMPL {
public:
    bool essential = false;
    uint16_t propertyIndex = 0;
};

IPMA::Entry::Association::Association(bool essential, uint16_t propertyIndex)
    : impl(std::make_unique<IMPL>()) {
    *impl = {essential, propertyIndex};
}

IPMA::Entry::Association::~Association() = default;

DisplayableObject::Properties IPMA::Entry::Association::PropertyList() const {
    return {{"Essential", Text::YesNo(impl->essential)},
            {"Property index", Text::Number(impl->propertyIndex)}};
}

std::string IPMA::Entry::Association::GetName() const {
    return "Association";
}
bool IPMA::Entry::Association::IsEssential() const {
    return impl->essential;
}
uint16_t IPMA::Entry::Association::GetPropertyIndex() const {
    return impl->propertyIndex;
}

class IPMA::Entry::IMPL {
public:
    uint32_t itemID = 0;
    std::vector<std::shared_ptr<Association>> associations;
};

// The list is taken by value and moved in, so ReadEntry can hand over its vector without copying
// it.
IPMA::Entry::Entry(uint32_t itemID, std::vector<std::shared_ptr<Association>> associations)
    : impl(std::make_unique<IMPL>()) {
    *impl = {itemID, std::move(associations)};
}

IPMA::Entry::~Entry() = default;

DisplayableObject::Properties IPMA::Entry::PropertyList() const {
    return {{"Item ID", Text::Number(impl->itemID)},
            {"Associations", Text::Number(impl->associations.size())}};
}

std::string IPMA::Entry::GetName() const {
    return "Entry";
}

std::vector<std::shared_ptr<DisplayableObject>> IPMA::Entry::DisplayChildren() const {
    // Only the pointers are converted and copied; the associations themselves stay shared with the
    // entry.
    return {impl->associations.begin(), impl->associations.end()};
}

// The entry's item ID and number of associations are written before the associations themselves.
void IPMA::Entry::Describe(std::ostream& os, std::size_t indentLevel) const {
    DisplayableObject::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint32_t IPMA::Entry::GetItemID() const {
    return impl->itemID;
}

std::vector<std::shared_ptr<IPMA::Entry::Association>> IPMA::Entry::GetAssociations() const {
    return impl->associations;
}

class IPMA::IMPL {
public:
    // Bit 0 of the flags widens the property index from 7 to 15 bits.
    static std::shared_ptr<Entry::Association> ReadAssociation(BinaryStream& stream, bool wideIndex) {
        // Bit 7 marks an essential property and the other seven bits start the index. The byte
        // 0x83 alone gives essential and 3; with wide indexes 0x81 0x02 gives essential and (1 <<
        // 8) | 2 = 258.
        const uint8_t first = stream.ReadU8();
        const bool essential = (first & 0x80) != 0;
        const uint16_t high = first & 0x7F;
        const uint16_t index = wideIndex ? static_cast<uint16_t>((high << 8) | stream.ReadU8()) : high;
        return std::make_shared<Entry::Association>(essential, index);
    }

    // In version 0 with narrow indexes, the bytes 00 01 02 81 03 are item 1 with two associations:
    // essential index 1 and non-essential index 3.
    static std::shared_ptr<Entry> ReadEntry(BinaryStream& stream, uint8_t version, bool wideIndex) {
        const uint32_t itemID = version == 0 ? stream.ReadU16BE() : stream.ReadU32BE();
        const uint8_t count = stream.ReadU8();
        std::vector<std::shared_ptr<Entry::Association>> associations;
        for (uint8_t i = 0; i < count; ++i) {
            associations.push_back(ReadAssociation(stream, wideIndex));
        }
        return std::make_shared<Entry>(itemID, std::move(associations));
    }

    std::vector<std::shared_ptr<Entry>> entries;
};

IPMA::IPMA(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

IPMA::~IPMA() = default;

void IPMA::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    const uint32_t count = stream.ReadU32BE();
    // The flags come from the header read above, so one width holds for every association in the
    // box.
    const bool wideIndex = (GetFlags() & 1) != 0;
    impl->entries.clear();
    // No room is reserved from the count: every entry must really be there.
    for (uint32_t i = 0; i < count; ++i) {
        impl->entries.push_back(IMPL::ReadEntry(stream, GetVersion(), wideIndex));
    }
}

DisplayableObject::Properties IPMA::PropertyList() const {
    return {{"Entries", Text::Number(impl->entries.size())}};
}

std::vector<std::shared_ptr<DisplayableObject>> IPMA::DisplayChildren() const {
    return {impl->entries.begin(), impl->entries.end()};
}

void IPMA::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

// Returns a copy of the list whose pointers still lead to the box's own entries.
std::vector<std::shared_ptr<IPMA::Entry>> IPMA::GetEntries() const {
    return impl->entries;
}
} // namespace ISOBMFF
