/*
 * Answers which items of a file refer to which by walking the children of its reference box afresh
 * on each call, with nothing cached. ForEachReference filters by type and turns each matching
 * child, typed or plain, into one Reference, so the queries differ only in what their visitor
 * collects. Vector results keep file order and repeats, while set results merge repeats and sort
 * by ID. A file without the box gives empty results.
 */
#include "items/ItemReferences.hpp"

#include "HEIC/File.hpp"

#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include <algorithm>
#include <stdexcept>

namespace HEIC {

namespace {

struct Reference {
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

// Reference types without a class of their own ("auxl", "prem", ...) are kept as plain boxes: their
// fields are read here, with the item ID width of the iref version.
Reference ReadPlainReference(ISOBMFF::Box const& box, std::uint8_t version) {
    Reference reference;
    // Only versions 0 and 1 have an ID width known here; a later one yields an empty reference,
    // which adds nothing to any query.
    if (version > 1) {
        return reference;
    }
    ISOBMFF::BinaryDataStream stream(box.GetPayload());
    auto const readID = [&stream, version]() -> std::uint32_t {
        return version == 0 ? stream.ReadU16BE() : stream.ReadU32BE();
    };
    try {
        // In version 0 the bytes 00 05 00 02 00 01 00 02 read as item 5 pointing to items 1 and 2;
        // the count stays 16 bits wide in both versions.
        reference.from = readID();
        std::uint16_t const count = stream.ReadU16BE();
        for (std::uint16_t i = 0; i < count; ++i) {
            reference.to.push_back(readID());
        }
    } catch (std::runtime_error const&) {
        // A reference cut short names no items.
        return {};
    }
    return reference;
}

template <typename Visit> void ForEachReference(File const& file, std::string const& type, Visit visit) {
    std::shared_ptr<ISOBMFF::IREF> const references = file.GetIREF();
    if (!references) {
        return;
    }
    for (std::shared_ptr<ISOBMFF::Box> const& child : references->GetChildren()) {
        if (!child || child->GetName() != type) {
            continue;
        }
        if (auto const typed = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(child)) {
            visit(Reference{typed->GetFromItemID(), typed->GetToItemIDs()});
        } else {
            visit(ReadPlainReference(*child, references->GetVersion()));
        }
    }
}

} // namespace

std::vector<std::uint32_t> ReferencedItems(File const& file, std::uint32_t from, std::string const& type) {
    std::vector<std::uint32_t> items;
    ForEachReference(file, type, [&](Reference const& reference) {
        if (reference.from == from) {
            // Several boxes may share one source item, so their targets are appended rather than
            // replacing earlier ones.
            items.insert(items.end(), reference.to.begin(), reference.to.end());
        }
    });
    return items;
}

std::vector<std::uint32_t> ReferringItems(File const& file, std::uint32_t to, std::string const& type) {
    std::vector<std::uint32_t> items;
    ForEachReference(file, type, [&](Reference const& reference) {
        // An item is added once per matching box, however often that box lists the target.
        if (std::find(reference.to.begin(), reference.to.end(), to) != reference.to.end()) {
            items.push_back(reference.from);
        }
    });
    return items;
}

std::set<std::uint32_t> ItemsReferringBy(File const& file, std::string const& type) {
    std::set<std::uint32_t> items;
    ForEachReference(file, type, [&](Reference const& reference) {
        // This also keeps out the references that could not be read, whose source would otherwise
        // appear as item 0.
        if (!reference.to.empty()) {
            items.insert(reference.from);
        }
    });
    return items;
}

std::set<std::uint32_t> ItemsReferredToBy(File const& file, std::string const& type) {
    std::set<std::uint32_t> items;
    ForEachReference(file, type, [&](Reference const& reference) {
        items.insert(reference.to.begin(), reference.to.end());
    });
    return items;
}

} // namespace HEIC
