#include "pipeline/TopLevelPictures.hpp"

#include "HEIC/File.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"

#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/INFE.hpp>

#include <algorithm>
#include <array>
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
    std::shared_ptr<ISOBMFF::IINF> const information = file.GetIINF();
    std::shared_ptr<ISOBMFF::INFE> const entry = information ? information->FindEntry(itemID) : nullptr;
    return entry && (entry->GetFlags() & hiddenItemFlag) != 0;
}

bool StandsOnItsOwn(File const& file, std::uint32_t itemID) {
    return IsPictureType(file.GetItemType(itemID)) && !IsHidden(file, itemID) &&
           ReferencedItems(file, itemID, "thmb").empty() && ReferencedItems(file, itemID, "auxl").empty() &&
           ReferringItems(file, itemID, "dimg").empty();
}

} // namespace

std::vector<std::uint32_t> TopLevelPictures(File const& file) {
    std::uint32_t const primary = file.GetPrimaryItemID();
    std::vector<std::uint32_t> pictures;
    for (std::uint32_t const itemID : file.GetItemIDs()) {
        bool const listed = std::find(pictures.begin(), pictures.end(), itemID) != pictures.end();
        if (!listed && (itemID == primary || StandsOnItsOwn(file, itemID))) {
            pictures.push_back(itemID);
        }
    }
    return pictures;
}

} // namespace HEIC
