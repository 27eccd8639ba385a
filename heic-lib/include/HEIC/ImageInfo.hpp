#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace HEIC {

// The description of a picture buffer. Before decoding, width and height are the item's declared size and
// the colour fields what the item's colour property declares (unspecified when it has none); after
// decoding they are the decoded picture's, so that every later conversion knows whether the samples are
// full range and which matrix turns them into RGB.
struct ImageInfo {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t size = 0; // bytes
    AVColorRange colourRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace colourMatrix = AVCOL_SPC_UNSPECIFIED;
};

struct HeapBlockDeleter {
    void operator()(unsigned char* block) const { std::free(block); }
};

// A plain heap block (malloc/free) with one owner at a time.
using HeapBlock = std::unique_ptr<unsigned char, HeapBlockDeleter>;

// One tile: before decoding an Annex B HEVC stream, after decoding an 8-bit 4:2:0 picture (Y plane of
// width x height bytes, then the U and V planes of ceil(width/2) x ceil(height/2) bytes each).
using TileBuffer = std::pair<ImageInfo, HeapBlock>;

} // namespace HEIC
