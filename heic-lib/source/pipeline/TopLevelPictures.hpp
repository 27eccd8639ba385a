#pragma once

#include <cstdint>
#include <vector>

namespace HEIC {

class File;

// The pictures of a file that stand on their own (the shots of a burst or a collection, the two eyes of a
// stereo pair), in item order: the image items ("hvc1", "av01", "grid", "iovl", "iden") that are not hidden,
// not a thumbnail or an auxiliary image (alpha plane, depth or gain map) of another item, and not an input of
// a derived picture (the tiles of a grid, the layers of an overlay). The primary item is always among them.
std::vector<std::uint32_t> TopLevelPictures(File const& file);

} // namespace HEIC
