/*
 * Reads a counted list of entry boxes after the version and flags and offers them as the children
 * of a container. Describe prints the box itself and then its entries.
 */
#include <ISOBMFF/STSD.hpp>

#include "EntryBoxes.hpp"

namespace ISOBMFF {
class STSD::IMPL {
public:
    std::vector<std::shared_ptr<Box>> children;
};

STSD::STSD(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

STSD::~STSD() = default;

void STSD::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    impl->children = ReadCountedEntryBoxes(parser, stream);
}

void STSD::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void STSD::AppendChild(std::shared_ptr<Box> child) {
    // Null children are dropped, so this method never adds an empty pointer to the list.
    if (child) {
        impl->children.push_back(std::move(child));
    }
}

std::vector<std::shared_ptr<Box>> STSD::GetChildren() const {
    return impl->children;
}
} // namespace ISOBMFF
