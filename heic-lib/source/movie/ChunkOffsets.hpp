#pragma once

#include "movie/MovieBox.hpp"

#include <cstdint>
#include <functional>

namespace HEIC {

// Where a byte of the media data moves to when the file is laid out anew.
using OffsetMove = std::function<std::uint64_t(std::uint64_t)>;

// Moves every chunk offset of the movie's sample tables (stco, co64) through move. With wide set, 32-bit
// tables become 64-bit ones first. Returns false when a moved offset no longer fits its 32-bit table;
// throws "The movie header is damaged" for a table shorter than its entry count.
bool MoveChunkOffsets(MovieBox& box, OffsetMove const& move, bool wide);

} // namespace HEIC
