/*
 * Finds the ID of the item to decode from a HEIF file, either the primary image or its thumbnail.
 * Both functions take the file and return an ID, so a caller can use one in place of the other.
 */
#include "driver/ItemIDGetters.hpp"

#include "HEIC/File.hpp"

#include "ISOBMFF/IREF.hpp"
#include "ISOBMFF/THMB.hpp"

#include <algorithm>

namespace HEIC {

unsigned PrimaryItemGetter(File const& file) {
    return file.GetPrimaryItemID();
}

unsigned ThumbnailItemGetter(File const& file) {
    std::shared_ptr<ISOBMFF::IREF> const references = file.GetIREF();
    if (!references) {
        return 0;
    }
    std::uint32_t const primary = file.GetPrimaryItemID();
    for (std::shared_ptr<ISOBMFF::Box> const& child : references->GetChildren()) {
        auto const thumbnail = std::dynamic_pointer_cast<ISOBMFF::THMB>(child);
        if (!thumbnail) {
            continue;
        }
        // A thumbnail reference runs from the small picture to the pictures it stands for. With
        // primary 1 and a reference from 5 to {1}, the result is 5; a reference from 6 to {2} is
        // passed over.
        std::vector<std::uint32_t> const targets = thumbnail->GetToItemIDs();
        if (std::find(targets.begin(), targets.end(), primary) != targets.end()) {
            return thumbnail->GetFromItemID();
        }
    }
    return 0;
}

} // namespace HEIC
