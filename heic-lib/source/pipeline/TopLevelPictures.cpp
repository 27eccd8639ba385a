/*
 * Picks out the items of a file that are pictures in their own right. Three sets of items are
 * gathered from the references, then one pass over the item IDs keeps the primary item and those
 * that pass the tests of type, visibility and set membership.
 */
#include "pipeline/TopLevelPictures.hpp"

#include "HEIC/File.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"

#include <ISOBMFF/INFE.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace HEIC {

namespace {

constexpr std::uint32_t hiddenItemFlag = 1;

bool IsPictureType(std::string const& type) {
    static constexpr std::array<char const*, 3> types{"grid", "iovl", "iden"};
    return IsCodedItemType(type) ||
           std::any_of(types.begin(), types.end(), [&type](char const* picture) { return type == picture; });
}

bool IsHidden(File const& file, std::uint32_t itemID) {
    std::shared_ptr<ISOBMFF::INFE> const entry = file.GetItemInformation(itemID);
    // An item without an information entry counts as visible.
    return entry && (entry->GetFlags() & hiddenItemFlag) != 0;
}

} // namespace

// The references are gathered once for all items: a file of many items would otherwise have all of its
// references gone through for each of them.
std::vector<std::uint32_t> TopLevelPictures(File const& file) {
    std::uint32_t const primary = file.GetPrimaryItemID();
    // The directions differ: a thumbnail or auxiliary image refers to its master, so the referring
    // item is dropped, while a derived picture refers to its inputs, so the items referred to are.
    std::set<std::uint32_t> const thumbnails = ItemsReferringBy(file, "thmb");
    std::set<std::uint32_t> const auxiliaries = ItemsReferringBy(file, "auxl");
    std::set<std::uint32_t> const parts = ItemsReferredToBy(file, "dimg");
    auto const standsOnItsOwn = [&](std::uint32_t itemID) {
        return IsPictureType(file.GetItemType(itemID)) && !IsHidden(file, itemID) &&
               !thumbnails.contains(itemID) && !auxiliaries.contains(itemID) && !parts.contains(itemID);
    };
    std::vector<std::uint32_t> pictures;
    std::set<std::uint32_t> listed;
    for (std::uint32_t const itemID : file.GetItemIDs()) {
        // The primary item skips the tests, even when it is hidden or a part of another picture.
        // An ID that comes up twice is listed once.
        if (!listed.contains(itemID) && (itemID == primary || standsOnItsOwn(itemID))) {
            pictures.push_back(itemID);
            listed.insert(itemID);
        }
    }
    return pictures;
}

} // namespace HEIC
