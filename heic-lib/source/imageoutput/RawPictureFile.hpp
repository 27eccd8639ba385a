#pragma once

#include "HEIC/Path.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

namespace HEIC {

// The first picture of a file of raw video, such as the transcoding engine writes with the "rawvideo"
// encoder into a ".nut" file; throws when there is none to read.
FramePointer ReadRawPicture(Path const& path);

} // namespace HEIC
