#pragma once

#include <array>

namespace HEIC {

// How a gain map turns the SDR picture into its HDR rendition, in the terms that the Adobe gain map
// (`hdrgm` XMP) and ISO 21496-1 share: per channel the log2 boost that the map's 0 and 1 stand for, the
// gamma the map is stored with and the offsets added to both renditions, and the log2 display headroom
// over which the boost fades in. A single-channel map has the same numbers in all three channels.
struct GainMapMetadata {
    std::array<double, 3> gainMapMin{0.0, 0.0, 0.0};
    std::array<double, 3> gainMapMax{0.0, 0.0, 0.0};
    std::array<double, 3> gamma{1.0, 1.0, 1.0};
    std::array<double, 3> offsetSdr{0.0, 0.0, 0.0};
    std::array<double, 3> offsetHdr{0.0, 0.0, 0.0};
    double hdrCapacityMin = 0.0;
    double hdrCapacityMax = 0.0;
    bool multichannel = false;
    // The boost applies in the base picture's colour space (not the HDR rendition's).
    bool useBaseColourSpace = true;
};

} // namespace HEIC
