#pragma once

// Auxiliary images (alpha planes, depth maps, HDR gain maps): image items that an `auxl` reference ties
// to the picture they belong to, with their kind named by the `auxC` property.

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

class File;

// The auxiliary type that the item's `auxC` property names (for example
// "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"), or "" when it has none.
std::string GetAuxiliaryType(File const& file, std::uint32_t itemID);

// The auxiliary types of every auxiliary image of item masterID, in item order.
std::vector<std::string> AuxiliaryTypesOf(File const& file, std::uint32_t masterID);

// The first auxiliary image of item masterID whose auxiliary type is one of types; 0 when there is none.
std::uint32_t FindAuxiliaryImage(File const& file, std::uint32_t masterID,
                                 std::vector<std::string> const& types);

} // namespace HEIC
