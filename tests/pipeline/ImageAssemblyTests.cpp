/*
 * Checks how decoded tiles become one rotated and cropped picture, along with the size, filter and
 * rotation helpers around that step. MakeGrid fills tiles with samples computed from their
 * position in the whole image, ComposeGrid assembles them, and CountWrongSamples recomputes each
 * expected value through ImagePositionOf, so no reference picture is stored. ComposeGrid empties
 * the tiles when it succeeds, so each composition needs a fresh grid; a grid that does not fit
 * must keep its data. The remaining tests compare the helpers with literal values.
 */
#include "ffmpeg/FilterTexts.hpp"
#include "pipeline/ImageAssembly.hpp"
#include "pipeline/TileNormalization.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using HEIC::CropRectangle;
using HEIC::ImageGeometry;
using HEIC::PictureCanvas;
using HEIC::TileBuffer;

// Sample values of a synthetic image, from the position in the whole image: luma per pixel, chroma per
// 2 x 2 block. The values spread so that a misplaced sample shows.
unsigned char Luma(std::uint64_t x, std::uint64_t y) {
    // The sum wraps modulo 256, so x * 7 alone repeats every 256 columns. Over 512 columns, one
    // phone tile, the x >> 5 term adds 16, so swapped tile columns still show.
    return static_cast<unsigned char>(x * 7 + y * 31 + (x >> 5));
}
unsigned char ChromaU(std::uint64_t x, std::uint64_t y) {
    return static_cast<unsigned char>(x * 5 + y * 11);
}
unsigned char ChromaV(std::uint64_t x, std::uint64_t y) {
    // The subtraction is unsigned and wraps instead of going negative, and the cast keeps the low
    // byte: x = 100, y = 0 gives 200 - 300 = -100, stored as 156.
    return static_cast<unsigned char>(200 - x * 3 + y * 17);
}

// The tiles of a grid of columns x rows tiles of tw x th pixels (even sizes), in raster order.
std::vector<TileBuffer> MakeGrid(unsigned columns, unsigned rows, unsigned tw, unsigned th) {
    std::vector<TileBuffer> tiles;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            TileBuffer tile;
            tile.first = {tw, th, HEIC::YUV420PSize(tw, th), HEIC::ColourRange::Full,
                          HEIC::ColourMatrix::SMPTE170M};
            tile.second.reset(static_cast<unsigned char*>(std::malloc(tile.first.size)));
            unsigned char* y = tile.second.get();
            unsigned char* u = y + tw * th;
            unsigned char* v = u + (tw / 2) * (th / 2);
            for (unsigned py = 0; py < th; ++py) {
                for (unsigned px = 0; px < tw; ++px) {
                    y[py * tw + px] = Luma(column * tw + px, row * th + py);
                }
            }
            for (unsigned py = 0; py < th / 2; ++py) {
                for (unsigned px = 0; px < tw / 2; ++px) {
                    u[py * (tw / 2) + px] = ChromaU(column * tw / 2 + px, row * th / 2 + py);
                    v[py * (tw / 2) + px] = ChromaV(column * tw / 2 + px, row * th / 2 + py);
                }
            }
            tiles.push_back(std::move(tile));
        }
    }
    return tiles;
}

// A crop of width 0, the default, stands for the whole image. Only the width is tested, so a crop
// that is meant to be used needs a nonzero one.
ImageGeometry Geometry(std::uint32_t width, std::uint32_t height, unsigned angle, CropRectangle crop = {}) {
    ImageGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.angle = angle;
    geometry.crop = crop.width ? crop : CropRectangle{0, 0, width, height};
    return geometry;
}

// The image position shown at canvas position (x, y), written out per angle (quarter turns anticlockwise).
std::pair<std::uint64_t, std::uint64_t> ImagePositionOf(std::uint64_t x, std::uint64_t y,
                                                        ImageGeometry const& g) {
    // w and h are the crop's size before the turn, so with angle 1 or 3 the canvas is h wide and w
    // high. Crop {3, 1, 31, 19} with angle 1 maps canvas (0, 0) to (30, 0) in the crop, which is
    // (33, 1) in the image.
    std::uint64_t const w = g.crop.width, h = g.crop.height;
    std::pair<std::uint64_t, std::uint64_t> inCrop;
    switch (g.angle) {
    case 0:
        inCrop = {x, y};
        break;
    case 1:
        inCrop = {w - 1 - y, x};
        break;
    case 2:
        inCrop = {w - 1 - x, h - 1 - y};
        break;
    default:
        inCrop = {y, h - 1 - x};
        break;
    }
    return {inCrop.first + g.crop.x, inCrop.second + g.crop.y};
}

// Checks every luma and chroma sample of the canvas against the image; returns the number of wrong ones.
int CountWrongSamples(PictureCanvas const& canvas, ImageGeometry const& g) {
    int wrong = 0;
    for (std::uint64_t y = 0; y < canvas.height; ++y) {
        for (std::uint64_t x = 0; x < canvas.width; ++x) {
            auto const [ix, iy] = ImagePositionOf(x, y, g);
            wrong += canvas.planeY[y * canvas.lumaStride + x] != Luma(ix, iy);
            // Chroma is judged at the top-left pixel of each 2 x 2 canvas block, including the
            // partly covered last block of an odd size. The image position is halved after turn
            // and crop: image pixel (33, 1) expects chroma sample (16, 0).
            if (x % 2 == 0 && y % 2 == 0) {
                std::uint64_t const d = (y / 2) * canvas.chromaStride + x / 2;
                wrong += canvas.planeU[d] != ChromaU(ix / 2, iy / 2);
                wrong += canvas.planeV[d] != ChromaV(ix / 2, iy / 2);
            }
        }
    }
    return wrong;
}

// width and height are the image's size, which may be smaller than the tiles together: 3 x 2 tiles
// of 16 x 16 cover 48 x 32 pixels for an image of 37 x 23. The crop is given in image coordinates,
// before the turn.
struct CompositionCase {
    char const* name;
    unsigned columns, rows, tileWidth, tileHeight;
    std::uint32_t width, height;
    unsigned angle;
    CropRectangle crop;
};

class ComposeGridTests : public testing::TestWithParam<CompositionCase> {};

TEST_P(ComposeGridTests, PlacesRotatesAndCropsEverySample) {
    CompositionCase const& c = GetParam();
    std::vector<TileBuffer> tiles = MakeGrid(c.columns, c.rows, c.tileWidth, c.tileHeight);
    ImageGeometry const geometry = Geometry(c.width, c.height, c.angle, c.crop);
    PictureCanvas const canvas = HEIC::ComposeGrid(tiles, geometry);
    bool const quarterTurn = c.angle % 2 == 1;
    EXPECT_EQ(canvas.width, quarterTurn ? geometry.crop.height : geometry.crop.width);
    EXPECT_EQ(canvas.height, quarterTurn ? geometry.crop.width : geometry.crop.height);
    EXPECT_EQ(CountWrongSamples(canvas, geometry), 0);
    // The tiles' colour description travels with the picture.
    EXPECT_EQ(canvas.colourRange, HEIC::ColourRange::Full);
    EXPECT_EQ(canvas.colourMatrix, HEIC::ColourMatrix::SMPTE170M);
    // Composition takes the tiles over: each has released its samples and reports size 0, so
    // callers must not read them afterwards.
    for (TileBuffer const& tile : tiles) {
        EXPECT_FALSE(tile.second);
        EXPECT_EQ(tile.first.size, 0u);
    }
}

// The lambda turns name into the test's suffix, so names must be unique and use only letters,
// digits and underscores. A digit at the end is the angle of the case.
INSTANTIATE_TEST_SUITE_P(
    Grids, ComposeGridTests,
    testing::Values(
        // The phone grid: 8 x 6 tiles of 512 x 512 cropped to 4032 x 3024 (last column 448, last row 464).
        CompositionCase{"Phone0", 8, 6, 512, 512, 4032, 3024, 0, {}},
        CompositionCase{"Phone1", 8, 6, 512, 512, 4032, 3024, 1, {}},
        CompositionCase{"Phone2", 8, 6, 512, 512, 4032, 3024, 2, {}},
        CompositionCase{"Phone3", 8, 6, 512, 512, 4032, 3024, 3, {}},
        // Exact multiples of the tile size: nothing to crop.
        CompositionCase{"ExactMultiple0", 2, 2, 64, 32, 128, 64, 0, {}},
        CompositionCase{"ExactMultiple1", 2, 2, 64, 32, 128, 64, 1, {}},
        CompositionCase{"ExactMultiple2", 2, 2, 64, 32, 128, 64, 2, {}},
        CompositionCase{"ExactMultiple3", 2, 2, 64, 32, 128, 64, 3, {}},
        // Odd image sizes cut through tiles on both edges.
        CompositionCase{"OddCrop0", 3, 2, 16, 16, 37, 23, 0, {}},
        CompositionCase{"OddCrop1", 3, 2, 16, 16, 37, 23, 1, {}},
        CompositionCase{"OddCrop2", 3, 2, 16, 16, 37, 23, 2, {}},
        CompositionCase{"OddCrop3", 3, 2, 16, 16, 37, 23, 3, {}},
        // A clean aperture at odd offsets inside the image.
        CompositionCase{"Aperture0", 3, 2, 16, 16, 37, 23, 0, {3, 1, 31, 19}},
        CompositionCase{"Aperture1", 3, 2, 16, 16, 37, 23, 1, {3, 1, 31, 19}},
        CompositionCase{"Aperture2", 3, 2, 16, 16, 37, 23, 2, {3, 1, 31, 19}},
        CompositionCase{"Aperture3", 3, 2, 16, 16, 37, 23, 3, {3, 1, 31, 19}},
        // A single picture with a one-pixel clean-aperture trim, as for 452 x 462 shown as 451 x 461.
        CompositionCase{"SingleTrimmed", 1, 1, 452, 462, 452, 462, 0, {0, 0, 451, 461}},
        // A picture coded larger than it is (padded to the coding blocks) is cropped to its size: a 29 x 100
        // picture coded 64 wide, and a grid of one 1026-wide tile that makes a picture 1025 wide.
        CompositionCase{"Padded0", 1, 1, 64, 100, 29, 100, 0, {}},
        CompositionCase{"Padded1", 1, 1, 64, 100, 29, 100, 1, {}},
        CompositionCase{"Padded3", 1, 1, 64, 100, 29, 100, 3, {}},
        CompositionCase{"OneWideTile", 1, 1, 1026, 16, 1025, 16, 0, {}}),
    [](testing::TestParamInfo<CompositionCase> const& info) { return info.param.name; });

// The corners are literal positions and do not come from ImagePositionOf, so a mistake shared by
// that helper and ComposeGrid would still show.
TEST(ComposeGridTests, CornerPixelsFollowTheAngle) {
    // The top-left canvas pixel per angle: the image's top-left, top-right, bottom-right, bottom-left.
    std::pair<std::uint64_t, std::uint64_t> const corners[4] = {{0, 0}, {4031, 0}, {4031, 3023}, {0, 3023}};
    for (unsigned angle = 0; angle < 4; ++angle) {
        std::vector<TileBuffer> tiles = MakeGrid(8, 6, 512, 512);
        PictureCanvas const canvas = HEIC::ComposeGrid(tiles, Geometry(4032, 3024, angle));
        EXPECT_EQ(canvas.planeY[0], Luma(corners[angle].first, corners[angle].second)) << "angle " << angle;
    }
}

// After the half turn, canvas pixel (x, 31) shows image pixel (127 - x, 0): x = 127 gives column 0
// and x = 64 gives column 63, so the first tile fills canvas columns 64 to 127.
TEST(ComposeGridTests, ExactMultipleWithAngle2StartsAtTheRightEdge) {
    std::vector<TileBuffer> tiles = MakeGrid(2, 1, 64, 32);
    PictureCanvas const canvas = HEIC::ComposeGrid(tiles, Geometry(128, 32, 2));
    // The first tile's top-left pixel is the canvas's bottom-right one, with no gap to the edge.
    EXPECT_EQ(canvas.planeY[31 * canvas.lumaStride + 127], Luma(0, 0));
    EXPECT_EQ(canvas.planeY[31 * canvas.lumaStride + 64], Luma(63, 0));
}

// MakeGrid marks its tiles Full and SMPTE170M, so the values expected here can come only from the
// geometry. With the geometry's defaults, as in the parameterised test, the tiles' values are
// used.
TEST(ComposeGridTests, ItemColourDeclarationHoldsOverTheTiles) {
    std::vector<TileBuffer> tiles = MakeGrid(1, 1, 16, 16);
    ImageGeometry geometry = Geometry(16, 16, 0);
    geometry.colourRange = HEIC::ColourRange::Limited;
    geometry.colourMatrix = HEIC::ColourMatrix::BT709;
    PictureCanvas const canvas = HEIC::ComposeGrid(tiles, geometry);
    EXPECT_EQ(canvas.colourRange, HEIC::ColourRange::Limited);
    EXPECT_EQ(canvas.colourMatrix, HEIC::ColourMatrix::BT709);
}

// One way to make a 2 x 2 grid of 16 x 16 tiles fail. damage changes the tiles before composition,
// and message must equal the whole error text.
struct MismatchCase {
    char const* name;
    std::uint32_t width, height;
    CropRectangle crop;
    void (*damage)(std::vector<TileBuffer>&);
    char const* message;
};

class ComposeGridMismatchTests : public testing::TestWithParam<MismatchCase> {};

// Nothing of a grid whose tiles do not fit is copied: the whole picture fails with a clear message.
TEST_P(ComposeGridMismatchTests, FailsBeforeCopying) {
    MismatchCase const& c = GetParam();
    std::vector<TileBuffer> tiles = MakeGrid(2, 2, 16, 16);
    c.damage(tiles);
    auto const withData = [&tiles] {
        return std::count_if(tiles.begin(), tiles.end(),
                             [](TileBuffer const& tile) { return bool(tile.second); });
    };
    // Counted after the damage, because some kinds of damage change the number themselves:
    // EmptyTile leaves 3 and AddTile makes 5.
    auto const before = withData();
    try {
        HEIC::ComposeGrid(tiles, Geometry(c.width, c.height, 0, c.crop));
        // FAIL records the failure and returns from the test, so the count below is not checked
        // when ComposeGrid accepts the grid.
        FAIL() << "expected an error";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(withData(), before) << "a tile was consumed";
}

void Keep(std::vector<TileBuffer>&) {}
// Only the stated width changes, not the size in bytes. Messages number the tiles from 0, so the
// fourth one is Tile 3.
void ShrinkLastTile(std::vector<TileBuffer>& tiles) {
    tiles.back().first.width = 8;
}
void AddTile(std::vector<TileBuffer>& tiles) {
    std::vector<TileBuffer> extra = MakeGrid(1, 1, 16, 16);
    tiles.push_back(std::move(extra.front()));
}
void DropTile(std::vector<TileBuffer>& tiles) {
    tiles.pop_back();
}
// Lowers the stated size and leaves the allocation alone. A 16 x 16 tile needs 256 luma and 2 x 64
// chroma bytes, together 384.
void TruncateTile(std::vector<TileBuffer>& tiles) {
    tiles[1].first.size = 100;
}
// The stated size stays at 384, so the missing samples can be noticed only by the null pointer.
void EmptyTile(std::vector<TileBuffer>& tiles) {
    tiles[2].second.reset();
}
// A single tile counts as one coded picture, not as a grid: for a 17 x 16 image the message calls
// that picture too small and does not mention a missing second column.
void KeepFirstTile(std::vector<TileBuffer>& tiles) {
    tiles.resize(1);
}

// The grid in the messages follows from the image size, not from the tiles present: 48 / 16 = 3
// columns and 32 / 16 = 2 rows need 6 tiles where 4 exist. The aperture fails because 8 + 30 = 38
// passes the right edge at 32.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, ComposeGridMismatchTests,
    testing::Values(
        MismatchCase{
            "OtherTileSize", 32, 32, {}, ShrinkLastTile, "Tile 3 is 8x16 pixels, not 16x16 like the grid"},
        MismatchCase{"MoreTiles",
                     32,
                     32,
                     {},
                     AddTile,
                     "Grid of 2x2 tiles of 16x16 pixels does not match the 5 decoded tiles"},
        MismatchCase{"FewerTiles",
                     32,
                     32,
                     {},
                     DropTile,
                     "Grid of 2x2 tiles of 16x16 pixels does not match the 3 decoded tiles"},
        MismatchCase{"ImageLargerThanTiles",
                     48,
                     32,
                     {},
                     Keep,
                     "Grid of 3x2 tiles of 16x16 pixels does not match the 4 decoded tiles"},
        MismatchCase{"ShortTile", 32, 32, {}, TruncateTile, "Tile 1 holds 100 bytes, expected 384"},
        MismatchCase{"MissingData", 32, 32, {}, EmptyTile, "Tile 2 has no data"},
        // One coded picture has to cover the image on its own.
        MismatchCase{"CodedNarrower",
                     17,
                     16,
                     {},
                     KeepFirstTile,
                     "Coded picture of 16x16 pixels is smaller than the image of 17x16 pixels"},
        MismatchCase{"CodedShorter",
                     16,
                     17,
                     {},
                     KeepFirstTile,
                     "Coded picture of 16x16 pixels is smaller than the image of 16x17 pixels"},
        MismatchCase{"NoImageSize", 0, 32, {0, 0, 1, 1}, Keep, "Image has invalid dimensions: 0x32"},
        MismatchCase{
            "ApertureOutside", 32, 32, {8, 0, 30, 32}, Keep, "Clean aperture lies outside the image"}),
    [](testing::TestParamInfo<MismatchCase> const& info) { return info.param.name; });

// The numbers fit luma strides and rows rounded up to multiples of 32, and chroma strides rounded
// up to multiples of 64: 451 becomes 480, its half 226 becomes 256, and 461 rows become 480. The
// half width 2016 is a multiple of 32 already, so its stride of 2048 shows the coarser chroma
// rounding.
TEST(AllocateCanvasTests, LaysOutPaddedPlanesInOneBlock) {
    PictureCanvas const canvas = HEIC::AllocateCanvas(4032, 3024);
    EXPECT_EQ(canvas.lumaStride, 4032u);
    EXPECT_EQ(canvas.chromaStride, 2048u);
    EXPECT_EQ(canvas.rows, 3040u);
    EXPECT_EQ(canvas.planeY, canvas.block.get());
    EXPECT_EQ(canvas.planeU - canvas.planeY, 3040 * 4032);
    EXPECT_EQ(canvas.planeV - canvas.planeU, 3040 * 2048 / 2);

    PictureCanvas const odd = HEIC::AllocateCanvas(451, 461);
    EXPECT_EQ(odd.lumaStride, 480u);
    EXPECT_EQ(odd.chromaStride, 256u);
    EXPECT_EQ(odd.rows, 480u);

    for (PictureCanvas const* laidOut : {&canvas, &odd}) {
        for (unsigned char const* plane : {laidOut->planeY, laidOut->planeU, laidOut->planeV}) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane) % 64, 0u) << laidOut->width;
        }
    }
}

// The inner handler checks the text and rethrows, so EXPECT_THROW still sees the exception, and it
// also fails the test when none arrives. 1u << 25 is the 33554432 of the message.
TEST(AllocateCanvasTests, ACanvasThatCannotExistFailsClearly) {
    EXPECT_THROW(
        {
            try {
                HEIC::AllocateCanvas(1u << 25, 16);
            } catch (std::runtime_error const& error) {
                EXPECT_STREQ(error.what(), "Cannot allocate a picture canvas of 33554432x16 pixels");
                throw;
            }
        },
        std::runtime_error);
}

// size starts with a switch, followed by the box's width and height. 1 asks for fitting, while 0
// and 2 leave the picture's size alone, even with a 96 x 96 box.
struct OutputSizeCase {
    std::uint32_t width, height;
    HEIC::ThumbnailSize size;
    float downscale;
    std::uint32_t expectedWidth, expectedHeight;
};

// Fitting has to come first: 4032 x 3024 fits the box as 96 x 72, and a downscale of 1 then makes
// 67 x 51; in the opposite order the result would be 96 x 72. A downscale of 1 divides the sides
// by about the square root of 2, and 2 halves them.
TEST(OutputSizeTests, FitsTheThumbnailThenDownscales) {
    OutputSizeCase const cases[] = {
        {4032, 3024, {0, 0, 0}, 1.0f, 2851, 2139}, {4032, 3024, {0, 0, 0}, 0.0f, 4032, 3024},
        {4032, 3024, {1, 96, 96}, 1.0f, 67, 51},   {4032, 3024, {1, 96, 96}, 0.0f, 96, 72},
        {3024, 4032, {1, 96, 96}, 0.0f, 72, 96},   {4032, 3024, {2, 96, 96}, 0.0f, 4032, 3024},
        {4032, 3024, {0, 0, 0}, 2.0f, 2016, 1512},
    };
    for (OutputSizeCase const& c : cases) {
        auto const [width, height] = HEIC::OutputSize(c.width, c.height, c.size, c.downscale);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height << " downscale " << c.downscale;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height << " downscale " << c.downscale;
    }
}

// Each side is tried on its own with fitting switched on. Zeros are accepted in the test above,
// where the switch is 0 and the box is not used.
TEST(OutputSizeTests, AThumbnailSideOfZeroIsRefused) {
    for (HEIC::ThumbnailSize size : {HEIC::ThumbnailSize{1, 0, 96}, HEIC::ThumbnailSize{1, 96, 0}}) {
        try {
            HEIC::OutputSize(4032, 3024, size, 0.0f);
            FAIL() << "expected an error";
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "Invalid resize parameters");
        }
    }
}

// decrease keeps the proportions and makes the picture fit inside the box. The flag adds
// in_range=jpeg, which declares the input samples full range.
TEST(FilterTextTests, ScaleFilter) {
    EXPECT_EQ(HEIC::MakeScaleFilter(96, 96, false), "scale=w=96:h=96:force_original_aspect_ratio=decrease");
    EXPECT_EQ(HEIC::MakeScaleFilter(320, 240, true),
              "scale=w=320:h=240:force_original_aspect_ratio=decrease:in_range=jpeg");
}

// The numbers are Exif orientations. 1 is upright already, and 0, 9 and -1 lie outside the valid 1
// to 8, so these give an empty list; the others need exactly one filter.
TEST(FilterTextTests, RotationFiltersShowEachOrientationUpright) {
    std::pair<int, char const*> const cases[] = {
        {0, nullptr},
        {1, nullptr},
        {2, "hflip"},
        {3, "rotate=PI"},
        {4, "vflip"},
        {5, "transpose=cclock_flip"},
        {6, "transpose=clock"},
        {7, "transpose=clock_flip"},
        {8, "transpose=cclock"},
        {9, nullptr},
        {-1, nullptr},
    };
    for (auto const& [orientation, filter] : cases) {
        std::vector<std::string> const filters = HEIC::RotationFilters(orientation);
        if (filter) {
            EXPECT_EQ(filters, std::vector<std::string>{filter}) << "orientation " << orientation;
        } else {
            EXPECT_TRUE(filters.empty()) << "orientation " << orientation;
        }
    }
}

// The mapping runs from image to canvas, the reverse of ImagePositionOf, and takes the size before
// the turn. A row holds x, y, width and height: with angle 1, pixel (1, 0) moves to (0, 4 - 1 - 1)
// = (0, 2) on a canvas 3 wide and 4 high.
TEST(RotationMappingTests, TableGivesPositionsAndRotatedSizes) {
    // Pixel (1, 0) of a 4 x 3 picture.
    std::uint64_t const expected[4][4] = {{1, 0, 4, 3}, {0, 2, 3, 4}, {2, 2, 4, 3}, {2, 1, 3, 4}};
    for (unsigned angle = 0; angle < 4; ++angle) {
        HEIC::RotationMapping const& m = HEIC::RotationFor(angle);
        EXPECT_EQ(m.mapX(1, 0, 4, 3), expected[angle][0]) << angle;
        EXPECT_EQ(m.mapY(1, 0, 4, 3), expected[angle][1]) << angle;
        EXPECT_EQ(m.width(4, 3), expected[angle][2]) << angle;
        EXPECT_EQ(m.height(4, 3), expected[angle][3]) << angle;
    }
}

} // namespace
