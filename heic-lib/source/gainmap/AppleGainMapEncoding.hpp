#pragma once

// Apple's gain map in the encoding that Ultra HDR and ISO 21496-1 readers apply.
//
// Apple's rendering is hdr = sdr × (1 + (headroom − 1) × g) in linear light, g being the map's sample
// linearised with the Rec. 709 transfer function. The same boost B written as log2(B) / log2(headroom),
// with a gain map range of 0 to log2(headroom), gamma 1 and no offsets, makes those readers compute
// sdr × 2^(log2(headroom) × e) = sdr × B: the same picture, up to the rounding of the 8-bit samples.

#include "gainmap/GainMapMetadata.hpp"

#include <array>
#include <cstdint>

namespace HEIC {

// The metadata of a converted Apple map of the headroom (above 1).
GainMapMetadata AppleGainMapMetadata(double headroom);

// Every 8-bit Apple sample (full range 0 to 255, or limited range 16 to 235 when fullRange is false) in
// the log encoding of AppleGainMapMetadata, as a full-range sample.
std::array<std::uint8_t, 256> AppleToLogEncoding(double headroom, bool fullRange);

} // namespace HEIC
