#pragma once

// The gain map of an HDR still (a camera's PQ or HLG HEIF, an HDR AVIF) whose SDR rendering is the primary
// picture of its Ultra HDR JPEG.

#include "gainmap/GainMapMetadata.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

class File;

struct StillGainMap {
    PictureCanvas canvas;
    GainMapMetadata metadata;
};

// The gain map of the item's HDR against its SDR rendering, a boost per colour channel (of BT.709, the
// rendering's primaries), laid out like the decoded picture at half its resolution, each channel's codes
// spread over the boosts the picture holds: the metadata's minimum and maximum are the smallest and largest
// boost of any of its pixels, its offsets deep enough for its colours outside BT.709, and the headroom over
// which the map fades in ends at that of the picture's peak over its reference white (SDR white). Nothing,
// with a note under name, when the picture cannot be decoded so.
std::optional<StillGainMap> ComputeStillGainMap(File const& file, std::uint32_t itemID, bool ignoreRotation,
                                                std::string const& name);

} // namespace HEIC
