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

// The ICC profile of the rendered pixels: sRGB (IEC 61966-2-1).
std::vector<std::uint8_t> const& SrgbProfile();

} // namespace HEIC
