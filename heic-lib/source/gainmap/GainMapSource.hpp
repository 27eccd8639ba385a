#pragma once

#include "gainmap/GainMapMetadata.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

class File;

// The gain map of a picture and how an Ultra HDR reader is to apply it.
struct GainMapSource {
    std::uint32_t itemID = 0;
    GainMapMetadata metadata;
    // Above 1 for an Apple map: its samples are linear boosts up to this headroom and are rewritten in the
    // log encoding of the metadata. 0 for maps that are carried as they are.
    double appleHeadroom = 0.0;
};

// The gain map of item pictureID, looked for in this order: an ISO 21496-1 `tmap` item derived from the
// picture and a gain map image, a vendor gain map auxiliary image with hdrgm XMP (Samsung), an Apple gain
// map auxiliary image with its headroom from its XMP or else from the Apple maker note. Nothing when the
// picture has none; a gain map whose metadata cannot be used is left out with a log line under name.
std::optional<GainMapSource> FindGainMap(File const& file, std::uint32_t pictureID, std::string const& name);

} // namespace HEIC
