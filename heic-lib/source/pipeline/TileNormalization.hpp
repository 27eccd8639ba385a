#pragma once

#include "HEIC/ImageInfo.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

namespace HEIC {

// The byte size of an 8-bit 4:2:0 picture: luma plus two chroma planes of ceil(w/2) x ceil(h/2).
std::uint64_t YUV420PSize(std::uint64_t width, std::uint64_t height);

// Bytes per sample of a layout: one up to 8 bits, two beyond.
unsigned SampleBytes(ImageInfo const& layout);

// The samples across and down of plane 0 (luma) or 1 and 2 (chroma) of a picture of this layout.
std::uint64_t PlaneWidth(ImageInfo const& layout, int plane);
std::uint64_t PlaneHeight(ImageInfo const& layout, int plane);

// The byte size of a picture of this layout with its planes back to back.
std::uint64_t PackedSize(ImageInfo const& layout);

// Sets the layout of a decoded frame of this pixel format (depth and subsampling) and returns true when the
// pipeline takes that format's planes as they are: planar YUV of 8, 10 or 12 bits in 4:2:0, 4:2:2 or 4:4:4,
// and greyscale (whose chroma the tile's view supplies as neutral samples).
bool TakeLayout(AVPixelFormat format, ImageInfo& layout);

// True for the greyscale formats TakeLayout takes.
bool IsGreyscale(AVPixelFormat format);

// The planes of a packed tile (what PackTile leaves).
TileView ViewOf(TileBuffer const& tile);

// The tile's planes copied back to back into a block of their own; throws when it cannot be allocated.
TileBuffer PackTile(TileView const& tile);

} // namespace HEIC
