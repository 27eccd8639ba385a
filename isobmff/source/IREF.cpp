/*
 * Reads a box whose children are references between items and keeps them in file order. While the
 * children are being read, the box publishes itself in the parser's context under "iref", because
 * SingleItemTypeReferenceBox needs its version to know how wide the item IDs are. Describe prints
 * the box's own properties first and then the children.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/Parser.hpp>

#include <utility>

namespace ISOBMFF {
class IREF::IMPL {
public:
    std::vector<std::shared_ptr<Box>> references;
};

namespace {
// Keeps a context entry set while the children are read, and puts the earlier value back however
// the reading ends.
class ContextEntryScope {
public:
    ContextEntryScope(Parser& scopeParser, const std::string& scopeKey, void* value)
        : parser(scopeParser), key(scopeKey), previous(scopeParser.GetContextEntry(scopeKey)) {
        // The earlier value is fetched in the initializer list, before this line overwrites it.
        parser.SetContextEntry(key, value);
    }
    // If there was no earlier entry, previous is null and SetContextEntry erases the key, so no
    // pointer to this box outlives the read.
    ~ContextEntryScope() { parser.SetContextEntry(key, previous); }
    ContextEntryScope(const ContextEntryScope&) = delete;
    ContextEntryScope& operator=(const ContextEntryScope&) = delete;

private:
    Parser& parser;
    std::string key;
    void* previous;
};
} // namespace

IREF::IREF(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

IREF::~IREF() = default;

void IREF::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // Must be a named local, so that it lives until the children below have been read.
    const ContextEntryScope scope(parser, "iref", this);
    impl->references = ContainerBox::ReadChildBoxes(parser, stream);
}

DisplayableObject::Properties IREF::PropertyList() const {
    return FullBox::PropertyList();
}

void IREF::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void IREF::AppendChild(std::shared_ptr<Box> box) {
    if (box) {
        impl->references.push_back(std::move(box));
    }
}

std::vector<std::shared_ptr<Box>> IREF::GetChildren() const {
    return impl->references;
}
} // namespace ISOBMFF
