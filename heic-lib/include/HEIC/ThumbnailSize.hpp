#pragma once

#include <cstdint>

namespace HEIC {

// The bound a converted picture is fitted into when enabled is not 0: (0, 0, 0) for batch conversion,
// (1, 96, 96) for thumbnails.
struct ThumbnailSize {
    std::uint32_t enabled = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace HEIC
