#pragma once

// The SDR rendering of an HDR still picture (a camera's HDR PQ mode, a phone's 10-bit HDR photo), for
// JPEG and PNG outputs that carry the sRGB profile.

#include "HEIC/ImageInfo.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HdrSignal.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace HEIC {

// The transfer of a decoded picture: its item's colour property, or its bitstream's when that names none.
HdrTransfer StillHdrTransfer(AVFrame const* frame, ImageInfo const& declared);

// The picture rendered as SDR: 8-bit 4:2:0, full range, BT.709 primaries and matrix, sRGB transfer. What the
// item declares of range and matrix holds over the bitstream. Throws std::runtime_error when the filters
// fail.
FramePointer RenderStillAsSdr(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer);

// The log2 boosts that the smallest and largest code of a gain map tile from RenderStillGainMap stand for:
// wide enough for the darkest colour outside BT.709 that an offset keeps, and for the brightest PQ peak
// over a black rendering.
inline constexpr double stillGainCodeMin = -6.0;
inline constexpr double stillGainCodeMax = 6.0;
inline constexpr int stillGainCodeBits = 12;
inline constexpr double stillGainCodeLargest = (1 << stillGainCodeBits) - 1;

// What is added to both lights of a channel before their ratio is taken (and what a reader adds before
// applying it), so that the darkest pixels, where the rendering's rounding is large against their light,
// get no wild boosts.
inline constexpr double stillGainOffset = 1.0 / 64.0;

// The offsets per BT.709 channel that keep the ratio of every pixel of a picture whose lowest light per
// channel is lowestLight finite: a colour outside BT.709 has a negative component, which a reader gets
// back only by subtracting more than it is below zero. The offsets grow no larger than that needs, since
// they cost the channel's precision in the shadows.
std::array<float, 3> StillGainOffsets(std::array<float, 3> const& lowestLight);

// The tile's codes of the gain map that brings RenderStillAsSdr's rendering of the picture, as its 8-bit
// samples hold it, back to the picture's HDR light, as BT.2100 defines that light (reference white at 1.0,
// where the rendering puts SDR white), each channel of BT.709 on its own: per pixel the log2 ratio of the
// HDR light plus its offset (declared.hdrGainOffsets) to the rendering's plus the same offset, coded
// linearly from stillGainCodeMin to stillGainCodeMax in the planes of a full-range 12-bit 4:4:4 frame of
// the picture's size (red, green and blue in the first, second and third plane); and the lowest HDR light
// of any of its pixels per channel. Throws std::runtime_error when the filters fail.
struct StillGainTile {
    FramePointer codes;
    std::array<float, 3> lowestLight{};
};
StillGainTile RenderStillGainMap(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer);

// The ICC profile of the rendered pixels: sRGB (IEC 61966-2-1).
std::vector<std::uint8_t> const& SrgbProfile();

} // namespace HEIC
