#include "ffmpeg/PictureConversion.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "pipeline/ImageAssembly.hpp"
#include "pipeline/OverlayComposition.hpp"
#include "pipeline/TileNormalization.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using HEIC::PictureCanvas;
using HEIC::SampleLayout;

// A 10-bit sample whose two bytes differ, from its plane and position, so that a sample read from the
// wrong byte, plane or place shows.
unsigned DeepSample(int plane, std::uint64_t x, std::uint64_t y) {
    return 0x100 * (1 + plane) + 0x21 * static_cast<unsigned>(x) + 0x43 * static_cast<unsigned>(y);
}

unsigned SampleOf(unsigned char const* plane, std::uint64_t stride, std::uint64_t x, std::uint64_t y) {
    unsigned char const* at = plane + y * stride + 2 * x;
    return at[0] | at[1] << 8;
}

// One 10-bit 4:2:2 tile of 4 x 2 pixels.
HEIC::TileBuffer DeepTile() {
    HEIC::TileBuffer tile;
    tile.first.width = 4;
    tile.first.height = 2;
    HEIC::TakeLayout(AV_PIX_FMT_YUV422P10LE, tile.first);
    tile.first.size = HEIC::PackedSize(tile.first);
    tile.second.reset(static_cast<unsigned char*>(std::malloc(tile.first.size)));
    HEIC::TileView const view = HEIC::ViewOf(tile);
    for (int plane = 0; plane < 3; ++plane) {
        for (std::uint64_t y = 0; y < HEIC::PlaneHeight(tile.first, plane); ++y) {
            for (std::uint64_t x = 0; x < HEIC::PlaneWidth(tile.first, plane); ++x) {
                auto* at = const_cast<unsigned char*>(view.planes[plane]) + y * view.strides[plane] + 2 * x;
                at[0] = static_cast<unsigned char>(DeepSample(plane, x, y) & 0xFF);
                at[1] = static_cast<unsigned char>(DeepSample(plane, x, y) >> 8);
            }
        }
    }
    return tile;
}

// A quarter turn anticlockwise of 10-bit 4:2:2 keeps every sample's two bytes, turns the chroma grid into
// 4:4:0, and puts the chroma that sat on the left of its pair at the bottom of it.
TEST(DeepCompositionTests, AQuarterTurnOfTenBit422KeepsItsSamplesAndTurnsTheChromaGrid) {
    std::vector<HEIC::TileBuffer> tiles;
    tiles.push_back(DeepTile());
    HEIC::ImageGeometry geometry;
    geometry.width = 4;
    geometry.height = 2;
    geometry.crop = {0, 0, 4, 2};
    geometry.angle = 1;
    PictureCanvas const canvas = HEIC::ComposeGrid(tiles, geometry);
    ASSERT_EQ(canvas.width, 2u);
    ASSERT_EQ(canvas.height, 4u);
    EXPECT_EQ(canvas.layout, (SampleLayout{10, 0, 1}));
    EXPECT_EQ(canvas.chromaSitingX, 1); // the source rows' centre, chroma being full height
    EXPECT_EQ(canvas.chromaSitingY, 2);
    // Canvas (x, y) shows source (w - 1 - y, x) of the 4 x 2 tile.
    for (std::uint64_t y = 0; y < 4; ++y) {
        for (std::uint64_t x = 0; x < 2; ++x) {
            EXPECT_EQ(SampleOf(canvas.planeY, canvas.lumaStride, x, y), DeepSample(0, 3 - y, x));
        }
    }
    // Canvas chroma (x, y / 2) takes the source chroma of its block's top-left pixel, source (3 - y, x).
    for (std::uint64_t y = 0; y < 4; y += 2) {
        for (std::uint64_t x = 0; x < 2; ++x) {
            EXPECT_EQ(SampleOf(canvas.planeU, canvas.chromaStride, x, y / 2), DeepSample(1, (3 - y) / 2, x));
            EXPECT_EQ(SampleOf(canvas.planeV, canvas.chromaStride, x, y / 2), DeepSample(2, (3 - y) / 2, x));
        }
    }
}

// The RGB of the middle pixel of a canvas, in 16-bit levels.
std::array<double, 3> CentreRGB(PictureCanvas const& canvas) {
    HEIC::FramePointer const frame = HEIC::WrapCanvas(canvas);
    std::array<double, 3> rgb{};
    HEIC::PictureConversion conversion(*frame, {}, static_cast<int>(canvas.width),
                                       static_cast<int>(canvas.height), AV_PIX_FMT_RGB48BE);
    conversion.ConvertInBands(static_cast<int>(canvas.height), false, [&](AVFrame& band, int) {
        std::uint8_t const* pixel =
            band.data[0] + (band.height / 2) * band.linesize[0] + 6 * (band.width / 2);
        for (int channel = 0; channel < 3; ++channel) {
            rgb[channel] = pixel[2 * channel] << 8 | pixel[2 * channel + 1];
        }
        return true;
    });
    return rgb;
}

struct FillCase {
    SampleLayout layout;
    HEIC::ColourRange range;
    HEIC::ColourMatrix matrix;
    double tolerance; // in 16-bit levels: the quantization of the canvas's samples
};

class OverlayFillTests : public testing::TestWithParam<FillCase> {};

// The fill colour comes from both bytes of each 16-bit channel: 0x8000, 0x4000 and 0xC000, whose low bytes
// are all zero, show as mid, dark and light grey levels, at every depth, range and matrix.
TEST_P(OverlayFillTests, FillsWithTheSixteenBitColour) {
    FillCase const& c = GetParam();
    PictureCanvas const canvas =
        HEIC::FilledCanvas(8, 6, {0x8000, 0x4000, 0xC000, 0xFFFF}, c.range, c.matrix, c.layout);
    std::array<double, 3> const rgb = CentreRGB(canvas);
    EXPECT_NEAR(rgb[0], 0x8000, c.tolerance);
    EXPECT_NEAR(rgb[1], 0x4000, c.tolerance);
    EXPECT_NEAR(rgb[2], 0xC000, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, OverlayFillTests,
    testing::Values(FillCase{{8, 1, 1}, HEIC::ColourRange::Full, HEIC::ColourMatrix::SMPTE170M, 600},
                    FillCase{{8, 1, 1}, HEIC::ColourRange::Limited, HEIC::ColourMatrix::BT709, 700},
                    FillCase{{10, 1, 0}, HEIC::ColourRange::Limited, HEIC::ColourMatrix::BT709, 180},
                    FillCase{{12, 0, 0}, HEIC::ColourRange::Full, HEIC::ColourMatrix::BT2020NonConstant, 40},
                    FillCase{{10, 1, 1}, HEIC::ColourRange::Full, HEIC::ColourMatrix::Unspecified, 150}));

// A layer goes onto an overlay canvas at the canvas's depth: an 8-bit layer's samples are shifted up onto a
// 10-bit canvas, a 10-bit layer's keep both bytes, and half alpha mixes layer and fill evenly.
TEST(DeepCompositionTests, LayersAreComposedAtTheCanvasDepth) {
    HEIC::DecodedPicture composed;
    composed.colour = HEIC::FilledCanvas(4, 4, {0, 0, 0, 0xFFFF}, HEIC::ColourRange::Full,
                                         HEIC::ColourMatrix::SMPTE170M, {10, 1, 1});
    for (unsigned layerDepth : {8u, 10u}) {
        HEIC::DecodedPicture layer;
        layer.colour = HEIC::AllocateCanvas(2, 2, {static_cast<std::uint8_t>(layerDepth), 1, 1});
        layer.colour.colourRange = HEIC::ColourRange::Full;
        unsigned const value = layerDepth == 8 ? 0xC1 : 0x305;
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 2; ++x) {
                unsigned char* at =
                    layer.colour.planeY + y * layer.colour.lumaStride + (layerDepth > 8 ? 2 * x : x);
                at[0] = static_cast<unsigned char>(value & 0xFF);
                if (layerDepth > 8) {
                    at[1] = static_cast<unsigned char>(value >> 8);
                }
            }
        }
        std::fill_n(layer.colour.planeU,
                    2 * std::size_t{layer.colour.ChromaRows()} * layer.colour.chromaStride,
                    layerDepth == 8 ? 0x80 : 0);
        HEIC::PlaceLayer(composed, layer, {layerDepth == 8 ? 0 : 2, 0});
    }
    PictureCanvas const& canvas = composed.colour;
    EXPECT_EQ(SampleOf(canvas.planeY, canvas.lumaStride, 1, 1), 0xC1u << 2);
    EXPECT_EQ(SampleOf(canvas.planeY, canvas.lumaStride, 3, 1), 0x305u);
    // The black fill is left below the layers.
    EXPECT_EQ(SampleOf(canvas.planeY, canvas.lumaStride, 1, 3), 0u);
}

} // namespace
