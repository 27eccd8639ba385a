#pragma once

#include <cstdint>

namespace HEIC {

// What a front end asks of a thumbnail: the square it is fitted into and its picture format. The
// built-in values are those of the desktop window's file list.
struct ThumbnailRequest {
    enum class Format { JPEG, PNG };

    std::uint32_t side = 96;
    Format format = Format::JPEG;
};

} // namespace HEIC
