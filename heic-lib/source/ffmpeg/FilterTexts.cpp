#include "ffmpeg/FilterTexts.hpp"

namespace HEIC {

std::string MakeScaleFilter(std::uint32_t width, std::uint32_t height, bool fullRange) {
    return "scale=w=" + std::to_string(width) + ":h=" + std::to_string(height) +
           ":force_original_aspect_ratio=decrease" + (fullRange ? ":in_range=jpeg" : "");
}

std::vector<std::string> RotationFilters(int orientation) {
    // EXIF orientations name how the stored rows map onto the upright picture (TIFF 6.0): 2 and 4 are
    // mirrors, 5 is the transposition and 7 the transverse, which FFmpeg calls "cclock_flip" and
    // "clock_flip".
    switch (orientation) {
    case 2:
        return {"hflip"};
    case 3:
        return {"rotate=PI"};
    case 4:
        return {"vflip"};
    case 5:
        return {"transpose=cclock_flip"};
    case 6:
        return {"transpose=clock"};
    case 7:
        return {"transpose=clock_flip"};
    case 8:
        return {"transpose=cclock"};
    default:
        return {};
    }
}

} // namespace HEIC
