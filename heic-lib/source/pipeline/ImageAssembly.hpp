#pragma once

// Putting decoded tiles together into the one picture that is encoded: grid placement, the crop to the
// image (and its clean aperture), the `irot` rotation, the canvas layout, the final output size, and the
// filter texts for inputs that go through the transcoding engine.

#include "HEIC/ImageInfo.hpp"
#include "HEIC/ThumbnailSize.hpp"
#include "items/CropRectangle.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HEIC {

class File;

// A rotation by `irot` quarter turns anticlockwise: where pixel (x, y) of a w x h picture lands, and the
// rotated size of a w x h picture.
struct RotationMapping {
    std::uint64_t (*mapX)(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h);
    std::uint64_t (*mapY)(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h);
    std::uint64_t (*width)(std::uint64_t w, std::uint64_t h);
    std::uint64_t (*height)(std::uint64_t w, std::uint64_t h);
};

// The mapping of angle 0 to 3; larger angles count modulo 4.
RotationMapping const& RotationFor(unsigned angle);

// The turn that shows a picture stored with this EXIF Orientation upright: `irot` quarter turns
// anticlockwise, then a mirroring left to right when mirror is set. Orientations other than 2 to 8 leave
// the picture as it is.
struct OrientationTurn {
    unsigned angle = 0;
    bool mirror = false;
};
OrientationTurn TurnForExifOrientation(std::uint16_t orientation);

// How the tiles make the picture: the image size the grid is cropped to, the clean aperture inside it
// (the whole image when the item has none), the rotation, the mirroring after it, and the colour range and
// matrix that the item declares (unspecified ones leave the decoded tiles' values in force).
struct ImageGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    CropRectangle crop;
    unsigned angle = 0;
    // The rotated picture is mirrored left to right (an EXIF Orientation of 2, 4, 5 or 7).
    bool mirror = false;
    ColourRange colourRange = ColourRange::Unspecified;
    ColourMatrix colourMatrix = ColourMatrix::Unspecified;
};

// The geometry of item itemID of file: the `ispe` size (the decoded size instead when an item of one tile
// declares none; a picture coded larger is cropped to it), the `irot` angle, the `clap` crop and the colour
// its `colr` property declares. An item with neither `irot` nor `imir` is turned as its EXIF Orientation
// says, as phone galleries and desktop viewers show it. With ignoreRotation the picture is left as stored
// (cropped only), and a copied EXIF orientation tells viewers how to show it.
ImageGeometry GetImageGeometry(File const& file, std::uint32_t itemID, std::vector<TileBuffer> const& tiles,
                               bool ignoreRotation);

// The same from the number of tiles and the first decoded tile.
ImageGeometry GetImageGeometry(File const& file, std::uint32_t itemID, std::size_t tileCount,
                               ImageInfo const& firstTile, bool ignoreRotation);

// The geometry of an auxiliary image of `own` size that belongs to a picture of `master` geometry: the
// master's rotation and mirroring, and its crop scaled to the auxiliary image's size (which may be smaller).
ImageGeometry FollowMaster(ImageGeometry const& own, ImageGeometry const& master);

// How a canvas holds its samples: bits per sample (up to 8 in one byte, more in two little-endian bytes) and
// the chroma planes' subsampling across and down as log2 factors.
struct SampleLayout {
    std::uint8_t bitDepth = 8;
    std::uint8_t chromaShiftX = 1;
    std::uint8_t chromaShiftY = 1;

    bool operator==(SampleLayout const&) const = default;
};

// A YUV picture in one heap block (8-bit 4:2:0 unless its layout says otherwise), rows padded to 32 bytes
// and the row count to 32; every plane starts on a 64-byte boundary. Strides are in bytes.
struct PictureCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t lumaStride = 0;
    std::uint32_t chromaStride = 0;
    std::uint32_t rows = 0;
    HeapBlock block;
    unsigned char* planeY = nullptr;
    unsigned char* planeU = nullptr;
    unsigned char* planeV = nullptr;
    SampleLayout layout;
    // Where each chroma sample sits in its block of luma samples, as ImageInfo gives it.
    std::int8_t chromaSitingX = 0;
    std::int8_t chromaSitingY = 1;
    // Luma only: the chroma planes hold the neutral value.
    bool monochrome = false;
    ColourRange colourRange = ColourRange::Unspecified;
    ColourMatrix colourMatrix = ColourMatrix::Unspecified;
    // The tiles' HDR was rendered as SDR (sRGB): the picture takes the sRGB profile.
    bool renderedFromHdr = false;
    // Of a gain map back to the tiles' HDR: the log2 headroom of their peak, and the lowest HDR light of
    // any of their pixels per BT.709 channel.
    double hdrHeadroom = 0.0;
    std::array<float, 3> hdrLowestLight{};

    // The rows of the chroma planes.
    std::uint32_t ChromaRows() const { return rows >> layout.chromaShiftY; }
};

// The sample layout of a decoded tile.
SampleLayout LayoutOf(ImageInfo const& tile);

// Lays out and allocates a canvas; the pixels are not cleared. Throws when it cannot be allocated.
PictureCanvas AllocateCanvas(std::uint32_t width, std::uint32_t height, SampleLayout layout = {});

// The luma of a canvas as an 8-bit 4:2:0 canvas with neutral chroma (the canvas itself when it is one): what
// alpha planes and gain maps are read from.
PictureCanvas EightBitLuma(PictureCanvas canvas);

// The grid of tiles that covers the image: tile size and the number of columns and rows.
struct TileGrid {
    std::uint64_t tileWidth, tileHeight, columns, rows;
    // The first tile's, which every tile must share.
    SampleLayout layout{};
};

// The grid that tileCount tiles of the first tile's size make; throws when the geometry has no size, its
// clean aperture lies outside it or the tiles do not cover it (a single tile smaller than the image too).
TileGrid CheckGrid(ImageGeometry const& geometry, ImageInfo const& firstTile, std::size_t tileCount);

// Throws when tile `index` is not of the grid's size and layout or holds too little.
void CheckTile(std::size_t index, TileView const& tile, TileGrid const& grid);

// The canvas of the rotated crop size, with the first tile's layout turned as the geometry turns it (a
// quarter turn of 4:2:2 gives 4:4:0) and its chroma siting likewise, and the colour the item declares or else
// the first tile's.
PictureCanvas AllocateGridCanvas(ImageGeometry const& geometry, ImageInfo const& firstTile);

// Copies tile `index` (raster order) into its place in the canvas, cropped and rotated. Every canvas
// sample belongs to one tile, so different tiles may be placed at the same time.
void PlaceTile(PictureCanvas& canvas, ImageGeometry const& geometry, TileGrid const& grid, std::size_t index,
               TileView const& tile);

// Places the decoded tiles (raster order, all of the first tile's size) into a canvas of the rotated
// crop size. Every tile is checked against the grid before anything is copied; each tile's buffer is
// released as soon as it has been copied.
PictureCanvas ComposeGrid(std::vector<TileBuffer>& tiles, ImageGeometry const& geometry);

// The size a canvas is finally encoded at: fitted into the thumbnail size when that is enabled, then
// divided by 2^(imageDownscale / 2) on each side.
std::pair<std::uint32_t, std::uint32_t> OutputSize(std::uint32_t canvasWidth, std::uint32_t canvasHeight,
                                                   ThumbnailSize size, float imageDownscale);

} // namespace HEIC
