#pragma once

#include "HEIC/ImageInfo.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace HEIC {

// The byte size of an 8-bit 4:2:0 picture: luma plus two chroma planes of ceil(w/2) x ceil(h/2).
std::uint64_t YUV420PSize(std::uint64_t width, std::uint64_t height);

// The planes of a packed 8-bit 4:2:0 tile (what NormalizeToYUV420P leaves).
TileView ViewOf(TileBuffer const& tile);

// The tile's planes copied back to back into a block of their own; throws when it cannot be allocated.
TileBuffer PackTile(TileView const& tile);

// Whether NormalizeToYUV420P has its own arithmetic for the layout, or leaves it unchanged
// (8-bit 4:2:0 needs nothing).
bool HasOwnNormalization(AVPixelFormat format);

// Rewrites a tile copied out of a decoded frame of the given layout (planes back to back, 16-bit
// little-endian samples for 10-bit layouts) into 8-bit 4:2:0 in place, for 8-bit 4:4:4, 10-bit 4:2:0 and
// 10-bit 4:4:4; other layouts are left unchanged.
void NormalizeToYUV420P(AVPixelFormat format, TileBuffer& tile);

} // namespace HEIC
