/*
 * Finds the images that belong to a master item and tells their kind: the items that refer to the
 * master through `auxl` are gathered first, then each one's `auxC` property is read for its type.
 */
#include "pipeline/AuxiliaryImages.hpp"

#include "HEIC/File.hpp"
#include "items/ItemReferences.hpp"

#include <ISOBMFF/Box.hpp>

#include <algorithm>

namespace HEIC {

namespace {

// After the version and flags: the type as a zero-terminated text, then subtype bytes.
constexpr std::size_t fullBoxHeader = 4;

} // namespace

std::string GetAuxiliaryType(File const& file, std::uint32_t itemID) {
    for (auto const& property : file.GetItemProperties(itemID)) {
        if (!property || property->GetName() != "auxC") {
            continue;
        }
        std::vector<std::uint8_t> const payload = property->GetPayload();
        // The first auxC decides; one with nothing after its version and flags counts as no type.
        if (payload.size() <= fullBoxHeader) {
            return "";
        }
        auto const begin = payload.begin() + fullBoxHeader;
        // Without a terminating zero the text runs to the end of the payload.
        return std::string(begin, std::find(begin, payload.end(), std::uint8_t{0}));
    }
    return "";
}

std::vector<std::string> AuxiliaryTypesOf(File const& file, std::uint32_t masterID) {
    std::vector<std::string> types;
    for (std::uint32_t const candidate : ReferringItems(file, masterID, "auxl")) {
        // An image without a type keeps its place as "".
        types.push_back(GetAuxiliaryType(file, candidate));
    }
    return types;
}

std::uint32_t FindAuxiliaryImage(File const& file, std::uint32_t masterID,
                                 std::vector<std::string> const& types) {
    for (std::uint32_t const candidate : ReferringItems(file, masterID, "auxl")) {
        // The order of the images decides, not that of types.
        if (std::find(types.begin(), types.end(), GetAuxiliaryType(file, candidate)) != types.end()) {
            return candidate;
        }
    }
    return 0;
}

} // namespace HEIC
