#include "pipeline/ImageAssembly.hpp"

#include "common/SizeText.hpp"

#include "HEIC/File.hpp"
#include "exif/ImageMetadata.hpp"
#include "exif/PictureDescription.hpp"
#include "items/ItemProperties.hpp"
#include "pipeline/TileNormalization.hpp"

#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace HEIC {

namespace {

using U64 = std::uint64_t;

constexpr RotationMapping rotations[4] = {
    {[](U64 x, U64, U64, U64) { return x; }, [](U64, U64 y, U64, U64) { return y; },
     [](U64 w, U64) { return w; }, [](U64, U64 h) { return h; }},
    {[](U64, U64 y, U64, U64) { return y; }, [](U64 x, U64, U64 w, U64) { return w - x - 1; },
     [](U64, U64 h) { return h; }, [](U64 w, U64) { return w; }},
    {[](U64 x, U64, U64 w, U64) { return w - x - 1; }, [](U64, U64 y, U64, U64 h) { return h - y - 1; },
     [](U64 w, U64) { return w; }, [](U64, U64 h) { return h; }},
    {[](U64, U64 y, U64, U64 h) { return h - y - 1; }, [](U64 x, U64, U64, U64) { return x; },
     [](U64, U64 h) { return h; }, [](U64 w, U64) { return w; }},
};

constexpr std::size_t canvasAlignment = 64;

bool HasProperty(PropertyList const& properties, std::string const& name) {
    return std::any_of(properties.begin(), properties.end(),
                       [&name](auto const& property) { return property && property->GetName() == name; });
}

// How the item is shown: its `irot` (and `imir`, which the box reader does not parse: it only keeps the
// EXIF Orientation out), or, with neither, its EXIF Orientation, which cameras and third-party camera apps
// write instead of the boxes.
OrientationTurn DisplayTurn(File const& file, std::uint32_t itemID, PropertyList const& properties) {
    if (auto const rotation = FirstProperty<ISOBMFF::IROT>(properties)) {
        return {rotation->GetAngle(), false};
    }
    if (HasProperty(properties, "imir")) {
        return {};
    }
    return TurnForExifOrientation(ExifOrientation(ExifBlockOfPicture(file, itemID)));
}

// Sides beyond this cannot be laid out in 32-bit strides and a 64-bit block size.
constexpr std::uint32_t largestSide = 1u << 24;

// Where canvas pixel (x, y) comes from in the image: the mirroring undone, then the rotation, then the crop.
std::pair<U64, U64> ImagePixelOf(ImageGeometry const& geometry, U64 canvasWidth, U64 canvasHeight, U64 x,
                                 U64 y) {
    RotationMapping const& inverse = RotationFor(4 - geometry.angle % 4);
    U64 const turnedX = geometry.mirror ? canvasWidth - 1 - x : x;
    return {inverse.mapX(turnedX, y, canvasWidth, canvasHeight) + geometry.crop.x,
            inverse.mapY(turnedX, y, canvasWidth, canvasHeight) + geometry.crop.y};
}

// Copies one tile into the canvas. The walk goes over the canvas pixels that the tile covers, row by
// row, and finds each pixel's source through the inverse rotation, so every canvas sample is written
// exactly once: each chroma sample takes the tile's chroma at the position of its block's top-left pixel.
class TilePlacement {
public:
    TilePlacement(PictureCanvas& canvas, ImageGeometry const& geometry, TileGrid const& grid,
                  std::size_t index)
        : canvas(canvas), geometry(geometry), forward(RotationFor(geometry.angle)),
          sampleBytes(canvas.layout.bitDepth > 8 ? 2 : 1) {
        CropRectangle const& crop = geometry.crop;
        originX = (index % grid.columns) * grid.tileWidth;
        originY = (index / grid.columns) * grid.tileHeight;
        // The part of the tile inside the crop, in crop coordinates.
        U64 const left = std::max<U64>(originX, crop.x), top = std::max<U64>(originY, crop.y);
        U64 const right = std::min<U64>(originX + grid.tileWidth, U64{crop.x} + crop.width);
        U64 const bottom = std::min<U64>(originY + grid.tileHeight, U64{crop.y} + crop.height);
        empty = left >= right || top >= bottom;
        if (empty) {
            return;
        }
        U64 const x0 = left - crop.x, y0 = top - crop.y, x1 = right - 1 - crop.x, y1 = bottom - 1 - crop.y;
        U64 const ax = Mirrored(forward.mapX(x0, y0, crop.width, crop.height));
        U64 const ay = forward.mapY(x0, y0, crop.width, crop.height);
        U64 const bx = Mirrored(forward.mapX(x1, y1, crop.width, crop.height));
        U64 const by = forward.mapY(x1, y1, crop.width, crop.height);
        canvasLeft = std::min(ax, bx);
        canvasTop = std::min(ay, by);
        canvasRight = std::max(ax, bx) + 1;
        canvasBottom = std::max(ay, by) + 1;
    }

    void Copy(TileView const& tile) const {
        if (empty) {
            return;
        }
        for (U64 y = canvasTop; y < canvasBottom; ++y) {
            CopyRow(tile, 0, canvas.planeY + y * canvas.lumaStride, canvasLeft, canvasRight, y);
        }
        // Chroma samples whose block's top-left pixel lies in the tile's part of the canvas.
        U64 const across = U64{1} << canvas.layout.chromaShiftX, down = U64{1} << canvas.layout.chromaShiftY;
        for (U64 y = (canvasTop + down - 1) / down * down; y < canvasBottom; y += down) {
            U64 const row = (y / down) * canvas.chromaStride;
            U64 const left = (canvasLeft + across - 1) / across * across;
            CopyRow(tile, 1, canvas.planeU + row, left, canvasRight, y);
            CopyRow(tile, 2, canvas.planeV + row, left, canvasRight, y);
        }
    }

private:
    // A canvas column and the one it trades places with when the picture is mirrored.
    U64 Mirrored(U64 x) const { return geometry.mirror ? canvas.width - 1 - x : x; }

    // The offset in tile plane `plane` (of `stride` bytes per row) of the source of canvas pixel (x, y).
    std::int64_t SourceOffset(TileView const& tile, int plane, U64 x, U64 y) const {
        auto const [imageX, imageY] = ImagePixelOf(geometry, canvas.width, canvas.height, x, y);
        unsigned const shiftX = plane == 0 ? 0 : tile.info.chromaShiftX;
        unsigned const shiftY = plane == 0 ? 0 : tile.info.chromaShiftY;
        return static_cast<std::int64_t>(((imageY - originY) >> shiftY) * tile.strides[plane] +
                                         ((imageX - originX) >> shiftX) * sampleBytes);
    }

    // Writes canvas pixels left..right-1 of canvas row y from the tile's plane (every pixel for luma, one
    // per chroma block for chroma, into `target` at its sample x / factor); along a canvas row the source
    // moves by a fixed step.
    void CopyRow(TileView const& tile, int plane, unsigned char* target, U64 left, U64 right, U64 y) const {
        if (left >= right) {
            return;
        }
        U64 const factor = plane == 0 ? 1 : U64{1} << canvas.layout.chromaShiftX;
        std::int64_t const start = SourceOffset(tile, plane, left, y);
        U64 const count = (right - left + factor - 1) / factor;
        unsigned char const* source = tile.planes[plane] + start;
        target += left / factor * sampleBytes;
        std::int64_t const step =
            count == 1 ? sampleBytes : SourceOffset(tile, plane, left + factor, y) - start;
        if (step == static_cast<std::int64_t>(sampleBytes)) {
            std::memcpy(target, source, count * sampleBytes);
            return;
        }
        for (U64 i = 0; i < count; ++i, source += step, target += sampleBytes) {
            std::memcpy(target, source, sampleBytes);
        }
    }

    PictureCanvas& canvas;
    ImageGeometry const& geometry;
    RotationMapping const& forward;
    unsigned const sampleBytes;
    U64 originX = 0, originY = 0;
    U64 canvasLeft = 0, canvasTop = 0, canvasRight = 0, canvasBottom = 0;
    bool empty = true;
};

// The siting along a canvas side whose pixels come from a side of the image, forwards or backwards, from
// image sample `first` on. Each canvas chroma sample takes the image chroma of its block's first pixel: from
// an odd sample on, that pixel is the second of its image block, whose chroma sits a luma sample (two
// halves) before it; backwards, the side's order and so the siting are reversed.
std::int8_t SitingAlong(std::int8_t siting, U64 first, bool backwards) {
    auto const odd = static_cast<std::int8_t>(2 * (first % 2));
    return static_cast<std::int8_t>(backwards ? odd - siting : siting - odd);
}

// A turn of the picture turns its chroma grid: a quarter turn swaps the subsampling across and down, and the
// siting follows the samples (see SitingAlong), through the crop too. The mirroring comes after the rotation.
struct TurnedLayout {
    SampleLayout layout;
    std::int8_t sitingX, sitingY;
};

TurnedLayout TurnLayout(ImageInfo const& tile, ImageGeometry const& geometry, U64 canvasWidth,
                        U64 canvasHeight) {
    SampleLayout layout = LayoutOf(tile);
    unsigned const angle = geometry.angle % 4;
    bool const quarter = angle % 2 == 1;
    if (quarter) {
        std::swap(layout.chromaShiftX, layout.chromaShiftY);
    }
    auto const [firstX, firstY] = ImagePixelOf(geometry, canvasWidth, canvasHeight, 0, 0);
    // The canvas's rows run along the image's columns after a quarter turn.
    std::int8_t const alongX = SitingAlong(quarter ? tile.chromaSitingY : tile.chromaSitingX,
                                           quarter ? firstY : firstX, (angle >= 2) != geometry.mirror);
    std::int8_t const alongY = SitingAlong(quarter ? tile.chromaSitingX : tile.chromaSitingY,
                                           quarter ? firstX : firstY, angle == 1 || angle == 2);
    return {layout, alongX, alongY};
}

} // namespace

RotationMapping const& RotationFor(unsigned angle) {
    return rotations[angle % 4];
}

OrientationTurn TurnForExifOrientation(std::uint16_t orientation) {
    // Indexed by the EXIF value: 5 (transpose) is a quarter turn clockwise, then mirrored; 7 (transverse) a
    // quarter turn anticlockwise, then mirrored.
    constexpr OrientationTurn turns[9] = {{0, false}, {0, false}, {0, true}, {2, false}, {2, true},
                                          {3, true},  {3, false}, {1, true}, {1, false}};
    return orientation < 9 ? turns[orientation] : OrientationTurn{};
}

ImageGeometry GetImageGeometry(File const& file, std::uint32_t itemID, std::size_t tileCount,
                               ImageInfo const& firstTile, bool ignoreRotation) {
    PropertyList const properties = file.GetItemProperties(itemID);
    ImageGeometry geometry;
    if (auto const size = FirstProperty<ISOBMFF::ISPE>(properties)) {
        geometry.width = size->GetDisplayWidth();
        geometry.height = size->GetDisplayHeight();
    }
    CheckImagePixels(U64{geometry.width} * geometry.height);
    // The declared size holds: encoders pad a picture to their coding blocks, and the composition crops the
    // padding away. Only a picture of one tile that declares no size takes what it decodes to.
    if (tileCount == 1 && (geometry.width == 0 || geometry.height == 0)) {
        geometry.width = static_cast<std::uint32_t>(firstTile.width);
        geometry.height = static_cast<std::uint32_t>(firstTile.height);
    }
    if (!ignoreRotation) {
        OrientationTurn const turn = DisplayTurn(file, itemID, properties);
        geometry.angle = turn.angle;
        geometry.mirror = turn.mirror;
    }
    geometry.crop = ReadCleanAperture(properties, geometry.width, geometry.height);
    ImageInfo declared;
    ReadDeclaredColour(properties, declared);
    geometry.colourRange = declared.colourRange;
    geometry.colourMatrix = declared.colourMatrix;
    return geometry;
}

ImageGeometry GetImageGeometry(File const& file, std::uint32_t itemID, std::vector<TileBuffer> const& tiles,
                               bool ignoreRotation) {
    return GetImageGeometry(file, itemID, tiles.size(), tiles.empty() ? ImageInfo{} : tiles.front().first,
                            ignoreRotation);
}

ImageGeometry FollowMaster(ImageGeometry const& own, ImageGeometry const& master) {
    ImageGeometry geometry = own;
    geometry.angle = master.angle;
    geometry.mirror = master.mirror;
    if (master.width == 0 || master.height == 0) {
        return geometry;
    }
    auto const scale = [](std::uint32_t value, std::uint32_t to, std::uint32_t from) {
        return static_cast<std::uint32_t>(U64{value} * to / from);
    };
    CropRectangle const& crop = master.crop;
    geometry.crop.x = scale(crop.x, own.width, master.width);
    geometry.crop.y = scale(crop.y, own.height, master.height);
    // The far edge is scaled too, so that a crop reaching the master's edge reaches the plane's.
    geometry.crop.width = std::max(1u, scale(crop.x + crop.width, own.width, master.width) - geometry.crop.x);
    geometry.crop.height =
        std::max(1u, scale(crop.y + crop.height, own.height, master.height) - geometry.crop.y);
    return geometry;
}

SampleLayout LayoutOf(ImageInfo const& tile) {
    return {tile.bitDepth, tile.chromaShiftX, tile.chromaShiftY};
}

PictureCanvas AllocateCanvas(std::uint32_t width, std::uint32_t height, SampleLayout layout) {
    std::string const failure = "Cannot allocate a picture canvas of " + SizeText(width, height) + " pixels";
    if (width == 0 || height == 0 || width > largestSide || height > largestSide || layout.bitDepth == 0 ||
        layout.bitDepth > 16 || layout.chromaShiftX > 1 || layout.chromaShiftY > 1) {
        throw std::runtime_error(failure);
    }
    std::uint32_t const sampleBytes = layout.bitDepth > 8 ? 2 : 1;
    std::uint32_t const chromaWidth = (width + (1u << layout.chromaShiftX) - 1) >> layout.chromaShiftX;
    PictureCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.layout = layout;
    canvas.lumaStride = ((width * sampleBytes - 1) & ~31u) + 32;
    canvas.rows = (height + 31) & ~31u;
    canvas.chromaStride = ((chromaWidth * sampleBytes + 1) & ~31u) + 32;
    U64 const lumaBytes = U64{canvas.rows} * canvas.lumaStride;
    U64 const chromaBytes = U64{canvas.ChromaRows()} * canvas.chromaStride;
    // Plane starts on a 64-byte boundary suit FFmpeg's vector code (the block size is a multiple of 64).
    canvas.block.reset(
        static_cast<unsigned char*>(std::aligned_alloc(canvasAlignment, lumaBytes + 2 * chromaBytes)));
    if (!canvas.block) {
        throw std::runtime_error(failure);
    }
    canvas.planeY = canvas.block.get();
    canvas.planeU = canvas.planeY + lumaBytes;
    canvas.planeV = canvas.planeU + chromaBytes;
    return canvas;
}

PictureCanvas EightBitLuma(PictureCanvas canvas) {
    if (canvas.layout == SampleLayout{}) {
        return canvas;
    }
    PictureCanvas luma = AllocateCanvas(canvas.width, canvas.height);
    unsigned const shift = canvas.layout.bitDepth - 8;
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        unsigned char const* source = canvas.planeY + U64{y} * canvas.lumaStride;
        unsigned char* target = luma.planeY + U64{y} * luma.lumaStride;
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            unsigned const sample = shift == 0 ? source[x] : source[2 * x] | source[2 * x + 1] << 8;
            target[x] = static_cast<unsigned char>(
                std::min(255u, shift == 0 ? sample : (sample + (1u << (shift - 1))) >> shift));
        }
    }
    std::fill_n(luma.planeU, 2 * U64{luma.ChromaRows()} * luma.chromaStride, 128);
    luma.monochrome = true;
    luma.colourRange = canvas.colourRange;
    luma.colourMatrix = canvas.colourMatrix;
    luma.renderedFromHdr = canvas.renderedFromHdr;
    luma.hdrHeadroom = canvas.hdrHeadroom;
    luma.hdrLowestLight = canvas.hdrLowestLight;
    return luma;
}

TileGrid CheckGrid(ImageGeometry const& geometry, ImageInfo const& firstTile, std::size_t tileCount) {
    if (geometry.width == 0 || geometry.height == 0) {
        throw std::runtime_error("Image has invalid dimensions: " +
                                 SizeText(geometry.width, geometry.height));
    }
    CropRectangle const& crop = geometry.crop;
    if (crop.width == 0 || crop.height == 0 || U64{crop.x} + crop.width > geometry.width ||
        U64{crop.y} + crop.height > geometry.height) {
        throw std::runtime_error("Clean aperture lies outside the image");
    }
    if (tileCount == 0 || firstTile.width == 0 || firstTile.height == 0) {
        throw std::runtime_error("Grid has no tiles to compose");
    }
    if (tileCount == 1 && (firstTile.width < geometry.width || firstTile.height < geometry.height)) {
        throw std::runtime_error("Coded picture of " + SizeText(firstTile.width, firstTile.height) +
                                 " pixels is smaller than the image of " +
                                 SizeText(geometry.width, geometry.height) + " pixels");
    }
    U64 const columns = (geometry.width + firstTile.width - 1) / firstTile.width;
    U64 const rows = (geometry.height + firstTile.height - 1) / firstTile.height;
    if (columns * rows != tileCount) {
        throw std::runtime_error("Grid of " + SizeText(columns, rows) + " tiles of " +
                                 SizeText(firstTile.width, firstTile.height) + " pixels does not match the " +
                                 std::to_string(tileCount) + " decoded tiles");
    }
    return {firstTile.width, firstTile.height, columns, rows, LayoutOf(firstTile)};
}

void CheckTile(std::size_t index, TileView const& tile, TileGrid const& grid) {
    ImageInfo const& info = tile.info;
    if (info.width != grid.tileWidth || info.height != grid.tileHeight) {
        throw std::runtime_error("Tile " + std::to_string(index) + " is " +
                                 SizeText(info.width, info.height) + " pixels, not " +
                                 SizeText(grid.tileWidth, grid.tileHeight) + " like the grid");
    }
    if (!tile.planes[0]) {
        throw std::runtime_error("Tile " + std::to_string(index) + " has no data");
    }
    if (LayoutOf(info) != grid.layout) {
        throw std::runtime_error("Tile " + std::to_string(index) +
                                 " has another sample layout than the grid");
    }
    U64 const tileSize = PackedSize(info);
    if (info.size < tileSize) {
        throw std::runtime_error("Tile " + std::to_string(index) + " holds " + std::to_string(info.size) +
                                 " bytes, expected " + std::to_string(tileSize));
    }
}

PictureCanvas AllocateGridCanvas(ImageGeometry const& geometry, ImageInfo const& firstTile) {
    RotationMapping const& rotation = RotationFor(geometry.angle);
    U64 const width = rotation.width(geometry.crop.width, geometry.crop.height);
    U64 const height = rotation.height(geometry.crop.width, geometry.crop.height);
    TurnedLayout const turned = TurnLayout(firstTile, geometry, width, height);
    PictureCanvas canvas =
        AllocateCanvas(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), turned.layout);
    canvas.chromaSitingX = turned.sitingX;
    canvas.chromaSitingY = turned.sitingY;
    canvas.monochrome = firstTile.monochrome;
    // What the item declares describes the coded samples; a rendering from HDR made samples of its own.
    bool const declared = !firstTile.renderedFromHdr;
    canvas.colourRange = declared && geometry.colourRange != ColourRange::Unspecified ? geometry.colourRange
                                                                                      : firstTile.colourRange;
    canvas.colourMatrix =
        declared ? ComposedMatrix(geometry.colourMatrix, firstTile.colourMatrix) : firstTile.colourMatrix;
    canvas.renderedFromHdr = firstTile.renderedFromHdr;
    canvas.hdrHeadroom = firstTile.hdrHeadroom;
    canvas.hdrLowestLight = firstTile.hdrLowestLight;
    return canvas;
}

void PlaceTile(PictureCanvas& canvas, ImageGeometry const& geometry, TileGrid const& grid, std::size_t index,
               TileView const& tile) {
    TilePlacement(canvas, geometry, grid, index).Copy(tile);
}

PictureCanvas ComposeGrid(std::vector<TileBuffer>& tiles, ImageGeometry const& geometry) {
    ImageInfo const first = tiles.empty() ? ImageInfo{} : tiles.front().first;
    TileGrid const grid = CheckGrid(geometry, first, tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        CheckTile(i, ViewOf(tiles[i]), grid);
    }
    PictureCanvas canvas = AllocateGridCanvas(geometry, first);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        PlaceTile(canvas, geometry, grid, i, ViewOf(tiles[i]));
        tiles[i].second.reset();
        tiles[i].first.size = 0;
    }
    return canvas;
}

std::pair<std::uint32_t, std::uint32_t> OutputSize(std::uint32_t canvasWidth, std::uint32_t canvasHeight,
                                                   ThumbnailSize size, float imageDownscale) {
    double base = canvasWidth;
    if (size.enabled == 1) {
        if (size.width == 0 || size.height == 0) {
            throw std::runtime_error("Invalid resize parameters");
        }
        double const scale = std::max(static_cast<double>(canvasWidth) / size.width,
                                      static_cast<double>(canvasHeight) / size.height);
        base = static_cast<std::uint32_t>(canvasWidth / scale);
    }
    // Each unit of downscale halves the pixel count.
    double const divisor = std::pow(2.0, static_cast<double>(imageDownscale * 0.5f));
    auto const width = static_cast<std::uint32_t>(base / divisor);
    auto const height =
        static_cast<std::uint32_t>(std::ceil(static_cast<double>(width) * canvasHeight / canvasWidth));
    return {width, height};
}

} // namespace HEIC
