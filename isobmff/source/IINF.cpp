/*
 * Holds a list of item entries. ReadPayload reads the version and flags, passes over a count and
 * hands each child box to AppendChild, which keeps only INFE boxes; GetChildren, GetEntries and
 * FindEntry all serve from that one list.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/IINF.hpp>

namespace ISOBMFF {
class IINF::IMPL {
public:
    std::vector<std::shared_ptr<INFE>> entries;
};

IINF::IINF(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

IINF::~IINF() = default;

void IINF::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // The entry count is not trusted: the entries are whatever the payload holds.
    if (GetVersion() == 0) {
        // The value is dropped but its bytes must be consumed, two in version 0 and four
        // otherwise, or the child boxes would be read from the wrong position.
        stream.ReadU16BE();
    } else {
        stream.ReadU32BE();
    }
    impl->entries.clear();
    for (auto& child : ContainerBox::ReadChildBoxes(parser, stream)) {
        AppendChild(std::move(child));
    }
}

DisplayableObject::Properties IINF::PropertyList() const {
    return FullBox::PropertyList();
}

void IINF::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void IINF::AppendChild(std::shared_ptr<Box> box) {
    // The cast gives null for a box of another type, and for a null pointer, so neither enters the
    // list.
    if (auto entry = std::dynamic_pointer_cast<INFE>(box)) {
        impl->entries.push_back(std::move(entry));
    }
}

std::vector<std::shared_ptr<Box>> IINF::GetChildren() const {
    return std::vector<std::shared_ptr<Box>>(impl->entries.begin(), impl->entries.end());
}

std::vector<std::shared_ptr<INFE>> IINF::GetEntries() const {
    return impl->entries;
}

// Searches in reading order: with duplicate IDs the first entry wins, and an unknown ID gives
// null.
std::shared_ptr<INFE> IINF::FindEntry(uint32_t itemID) const {
    for (const auto& entry : impl->entries) {
        if (entry->GetItemID() == itemID) {
            return entry;
        }
    }
    return nullptr;
}
} // namespace ISOBMFF
