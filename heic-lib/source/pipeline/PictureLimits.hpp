#pragma once

// What one picture may declare and reference before any of its coded bytes is read: a small file can name
// one tile tens of thousands of times, or many items over the same bytes, and reading what it names would
// take gigabytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC {

class File;

// The most items one derived picture may reference: a grid's description lays out at most 256 x 256 tiles.
inline constexpr std::size_t maxPictureReferences = 256 * 256;

// The most coded bytes the references of one picture may add up to, each reference counted: a byte per
// pixel of the largest picture allowed, far above what cameras store, and a bound on the decoding a small
// file can ask for.
inline constexpr std::uint64_t maxPictureCodedBytes = std::uint64_t{1} << 30;

// Checks picture itemID and the items it references (the tiles of a grid or the layers of an overlay, in
// order and as often as they are referenced) against the limits: the number of references, the pixels the
// picture declares and those its references declare together, the coded bytes they reference together,
// and the bytes they hold counting each item once (what is read), which an honest file never stores twice,
// against the size of the file. Throws a text naming the limit that is exceeded.
void CheckPictureReferences(File const& file, std::uint32_t itemID,
                            std::vector<std::uint32_t> const& references);

} // namespace HEIC
