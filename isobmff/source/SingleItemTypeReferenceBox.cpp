/*
 * Reads a reference from one item to a list of others. The width of the IDs is set by the
 * enclosing IREF, which the box finds through the parser's "iref" context entry, so the typed read
 * works only while that IREF is reading its children.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class SingleItemTypeReferenceBox::IMPL {
public:
    void Read(BinaryStream& stream, bool wideIDs) {
        // Used for both kinds of ID so that their widths always agree. With two targets the
        // payload takes 2 + 2 + 2 * 2 = 8 bytes, or 4 + 2 + 2 * 4 = 14 with wide IDs.
        const auto readID = [&stream, wideIDs]() -> uint32_t {
            return wideIDs ? stream.ReadU32BE() : stream.ReadU16BE();
        };
        fromItemID = readID();
        // The count is 16 bits wide in both layouts.
        const uint16_t count = stream.ReadU16BE();
        toItemIDs.clear();
        for (uint16_t i = 0; i < count; ++i) {
            toItemIDs.push_back(readID());
        }
    }

    uint32_t fromItemID = 0;
    std::vector<uint32_t> toItemIDs;
};

SingleItemTypeReferenceBox::SingleItemTypeReferenceBox(const std::string& name)
    : Box(name), impl(std::make_unique<IMPL>()) {}

SingleItemTypeReferenceBox::~SingleItemTypeReferenceBox() = default;

void SingleItemTypeReferenceBox::ReadPayload(Parser& parser, BinaryStream& stream) {
    // The cast from void* is valid because IREF::ReadPayload stores its own this pointer under the
    // key; an entry of another type must not use it.
    const auto* iref = static_cast<const IREF*>(parser.GetContextEntry("iref"));
    if (iref == nullptr) {
        // Outside an IREF the ID width is unknown, so the base class handles the payload and the
        // ID fields are left untouched.
        Box::ReadPayload(parser, stream);
        return;
    }
    // Version 0 stores 16-bit item IDs, version 1 32-bit ones; later versions are not understood.
    if (iref->GetVersion() == 0) {
        impl->Read(stream, false);
    } else if (iref->GetVersion() == 1) {
        impl->Read(stream, true);
    }
}

DisplayableObject::Properties SingleItemTypeReferenceBox::PropertyList() const {
    return {{"From item ID", Text::Number(impl->fromItemID)},
            {"To item IDs", Text::JoinNumbers(impl->toItemIDs)}};
}

uint32_t SingleItemTypeReferenceBox::GetFromItemID() const {
    return impl->fromItemID;
}

std::vector<uint32_t> SingleItemTypeReferenceBox::GetToItemIDs() const {
    return impl->toItemIDs;
}
} // namespace ISOBMFF
