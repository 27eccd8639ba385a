#pragma once

// Texts of FFmpeg filters that the picture routes and the thumbnails hand to the transcoding engine.

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

// The scale filter that fits a picture into width x height, keeping its aspect ratio; fullRange names the
// input's samples as full range.
std::string MakeScaleFilter(std::uint32_t width, std::uint32_t height, bool fullRange);

// The filter that shows a picture with this EXIF orientation upright: zero or one filter text.
std::vector<std::string> RotationFilters(int orientation);

} // namespace HEIC
