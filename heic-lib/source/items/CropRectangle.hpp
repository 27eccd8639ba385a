#pragma once

#include <cstdint>

namespace HEIC {

// A rectangle of whole pixels inside a picture: the part of it that is kept.
struct CropRectangle {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace HEIC
