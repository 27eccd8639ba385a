/*
 * Reads a counted list of data reference boxes and holds them as children. The FullBox part is
 * read first, because the entries follow it in the same stream.
 */
#include <ISOBMFF/DREF.hpp>

#include "EntryBoxes.hpp"

namespace ISOBMFF {
class DREF::IMPL {
public:
    std::vector<std::shared_ptr<Box>> children;
};

DREF::DREF(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

DREF::~DREF() = default;

void DREF::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // Replaces the earlier children, including appended ones.
    impl->children = ReadCountedEntryBoxes(parser, stream);
}

void DREF::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void DREF::AppendChild(std::shared_ptr<Box> child) {
    // Null is ignored, because FindChild dereferences children without a check.
    if (child) {
        impl->children.push_back(std::move(child));
    }
}

std::vector<std::shared_ptr<Box>> DREF::GetChildren() const {
    return impl->children;
}
} // namespace ISOBMFF
