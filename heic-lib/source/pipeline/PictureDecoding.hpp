#pragma once

// Turning an image item into the picture that is encoded: its coded tiles decoded and composed (or, for
// an overlay, its layers laid onto a canvas), and its alpha plane decoded and transformed alike.

#include "HEIC/ImageInfo.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC {

class File;

// A decoded picture: the canvas and, when the item has an alpha plane, that plane at the canvas's size
// (in the luma plane of a canvas of its own; 0 transparent, 255 opaque).
struct DecodedPicture {
    PictureCanvas colour;
    std::optional<PictureCanvas> alpha;
    // The colour samples are premultiplied by the alpha (a "prem" reference to the alpha plane).
    bool premultiplied = false;
    ImageGeometry geometry;
};

// The coded tiles of a picture: the stream of each tile item once, in the order the picture first
// references it, and for each stream the places of the grid (raster order, ascending) that it fills.
struct CodedTiles {
    std::vector<TileBuffer> streams;
    std::vector<std::vector<std::size_t>> places;
    std::size_t placeCount = 0;
};

// The coded tiles of the item: a grid's "hvc1" or "av01" references in order, or the coded item itself. Items
// without decoder configuration, size or data are skipped. What the item and its tiles declare is checked
// against the picture limits before any tile is read, and a tile referenced many times is read once.
CodedTiles ExtractTiles(File const& file, std::uint32_t itemID);

// Decodes a "hvc1", "av01" or "grid" item with its alpha plane. ignoreRotation leaves the picture unturned.
DecodedPicture DecodeCodedItem(File const& file, std::uint32_t itemID, bool ignoreRotation);

// Decodes any picture item: a coded one, or an overlay ("iovl") of coded ones.
DecodedPicture DecodeImageItem(File const& file, std::uint32_t itemID, bool ignoreRotation);

// The gain map from the SDR rendering of a "hvc1", "av01", "grid" or "iovl" item of PQ or HLG tiles back to
// their HDR light, its codes computed with these offsets per BT.709 channel, in the three planes of a 12-bit
// 4:4:4 canvas laid out exactly like DecodeImageItem's picture (see RenderStillGainMap for its coding), with
// the lowest HDR light of any of its pixels. An overlay's canvas outside its layers is shown as it is.
// Throws when a tile has no HDR.
PictureCanvas DecodeHdrGainMap(File const& file, std::uint32_t itemID, bool ignoreRotation,
                               std::array<float, 3> const& offsets);

// The lower of two lights in each channel.
std::array<float, 3> LowestOf(std::array<float, 3> const& one, std::array<float, 3> const& other);

// Decodes an auxiliary image (alpha plane, gain map) laid out like the master picture of this geometry: the
// master's crop scaled to the image's own size and the master's rotation, at the image's own resolution, as
// 8-bit luma (deeper samples rounded).
PictureCanvas DecodeAuxiliaryImage(File const& file, std::uint32_t auxiliaryID, ImageGeometry const& master);

// Finds, decodes and fits the item's alpha plane to a picture of this geometry and canvas; nothing when
// the item has none. Throws, naming the alpha item, when it cannot be decoded.
void AttachAlpha(File const& file, std::uint32_t itemID, DecodedPicture& picture);

} // namespace HEIC
