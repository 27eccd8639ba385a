#pragma once

#include "HEIC/ThumbnailRequest.hpp"

#include <string>

namespace HEIC {

// Writes the thumbnail of a video into the destination folder: its first frame, turned upright and fitted
// into the requested square, as a JPEG or a PNG named by the output naming rule. Returns the thumbnail's
// path, or the empty text when the video could not be read or encoded (the reasons go to the FFmpeg log).
// Throws "Cannot get thumbnail of video " followed by the source when the naming rule gives it no picture
// output.
std::string MakeVideoThumbnail(std::string const& source, std::string const& destination,
                               ThumbnailRequest const& request = {});

} // namespace HEIC
