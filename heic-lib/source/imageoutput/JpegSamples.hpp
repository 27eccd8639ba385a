#pragma once

#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/PictureEncoder.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <optional>

namespace HEIC {

// The canvas as the JPEG encoder stores it: full-range 8-bit 4:2:0 of the BT.601 matrix with centred chroma,
// at the output size, composed over white when it has alpha. A canvas that is that already but for where its
// chroma sits (HEVC's left chroma, or chroma moved by a turn) has its chroma planes resampled to the centres
// alone; any other is converted exactly. Throws when the samples cannot be had.
FramePointer JpegSamples(PictureCanvas const& canvas, std::optional<AlphaPlane> const& alpha, int width,
                         int height);

} // namespace HEIC
