#pragma once

#include "ffmpeg/FFmpegPointers.hpp"
#include "ffmpeg/PictureConversion.hpp"
#include "pipeline/ImageAssembly.hpp"

namespace HEIC {

// The planar pixel format of a canvas's layout: YUV 4:2:0, 4:2:2, 4:4:0 or 4:4:4 of 8, 10, 12 or 16 bits.
// Throws for a layout FFmpeg has no format of.
AVPixelFormat FormatOf(SampleLayout const& layout);

// The canvas as a frame over its planes (copying nothing), with its range, matrix and chroma location; the
// canvas must outlive the frame. Throws when the frame cannot be allocated.
FramePointer WrapCanvas(PictureCanvas const& canvas);

// Where the canvas's chroma sits, as a conversion of its frame takes it: the chroma location of the frame
// names the nearest siting only, where a turn or a crop has moved it.
ChromaSiting SitingOfCanvas(PictureCanvas const& canvas);

} // namespace HEIC
