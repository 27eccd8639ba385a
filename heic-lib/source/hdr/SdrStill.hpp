#pragma once

// The SDR rendering of an HDR still picture (a camera's HDR PQ mode, a phone's 10-bit HDR photo), for
// JPEG and PNG outputs that carry the sRGB profile.

#include "HEIC/ImageInfo.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HdrSignal.hpp"

#include <cstdint>
#include <vector>

namespace HEIC {

// The transfer of a decoded picture: its item's colour property, or its bitstream's when that names none.
HdrTransfer StillHdrTransfer(AVFrame const* frame, ImageInfo const& declared);

// The picture rendered as SDR: 8-bit 4:2:0, full range, BT.709 primaries and matrix, sRGB transfer. What the
// item declares of range and matrix holds over the bitstream. Throws std::runtime_error when the filters
// fail.
FramePointer RenderStillAsSdr(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer);

// The log2 boosts that the codes 0 and 255 of a gain map from RenderStillGainMap stand for: from a little
// below none (the 8-bit rendering rounds some pixels a shade brighter than their light) to the boost of the
// brightest peak the rendering takes at its word.
inline constexpr double stillGainCodeMin = -0.5;
inline constexpr double stillGainCodeMax = 4.5;

// What is added to both luminances before their ratio is taken (and what a reader adds before applying
// it), so that the darkest pixels, where the rendering's rounding is large against their light, get no
// wild boosts.
inline constexpr double stillGainOffset = 1.0 / 64.0;

// The gain map that brings RenderStillAsSdr's rendering of the picture, as its 8-bit samples hold it, back
// to the picture's HDR light: per pixel the log2 ratio of the HDR luminance (reference white at 1.0, where
// the rendering puts SDR white) to the rendering's, each plus stillGainOffset, coded linearly from
// stillGainCodeMin to stillGainCodeMax in the luma of a full-range 8-bit 4:2:0 frame of the picture's size,
// its chroma neutral. Throws std::runtime_error when the filters fail.
FramePointer RenderStillGainMap(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer);

// The ICC profile of the rendered pixels: sRGB (IEC 61966-2-1).
std::vector<std::uint8_t> const& SrgbProfile();

} // namespace HEIC
