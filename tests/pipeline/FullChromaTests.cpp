#include "ColourReference.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "pipeline/FullChroma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct FullChromaCase {
    char const* name;
    HEIC::SampleLayout layout;
    std::int8_t sitingX, sitingY;
};

// Odd sides, so that the last chroma column and row cover one luma sample only.
constexpr std::uint32_t width = 9, height = 7;

// A canvas of steep chroma ramps in both directions (and a luma ramp), full range, at the layout's depth.
HEIC::PictureCanvas RampCanvas(FullChromaCase const& c) {
    HEIC::PictureCanvas canvas = HEIC::AllocateCanvas(width, height, c.layout);
    canvas.chromaSitingX = c.sitingX;
    canvas.chromaSitingY = c.sitingY;
    canvas.colourRange = HEIC::ColourRange::Full;
    canvas.colourMatrix = HEIC::ColourMatrix::SMPTE170M;
    bool const wide = c.layout.bitDepth > 8;
    unsigned const scale = 1u << (c.layout.bitDepth - 8);
    auto const store = [wide](unsigned char* row, std::uint32_t x, unsigned value) {
        if (wide) {
            row[2 * x] = static_cast<unsigned char>(value & 0xFF);
            row[2 * x + 1] = static_cast<unsigned char>(value >> 8);
        } else {
            row[x] = static_cast<unsigned char>(value);
        }
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            store(canvas.planeY + y * canvas.lumaStride, x, (60 + 9 * x + 5 * y) * scale + y % scale);
        }
    }
    for (std::uint32_t y = 0; y < (height + 1) >> c.layout.chromaShiftY; ++y) {
        for (std::uint32_t x = 0; x < (width + 1) >> c.layout.chromaShiftX; ++x) {
            store(canvas.planeU + y * canvas.chromaStride, x, (70 + 31 * x + 3 * y) * scale + x % scale);
            store(canvas.planeV + y * canvas.chromaStride, x, (200 - 7 * x - 23 * y) * scale);
        }
    }
    return canvas;
}

class FullChromaTests : public testing::TestWithParam<FullChromaCase> {};

// Each pixel of the 4:4:4 canvas has the colour the float reference gives the subsampled one, chroma taken
// from where the siting puts it: within the rounding of the interpolated chroma (half a level at 8 bits).
TEST_P(FullChromaTests, EachPixelKeepsTheColourOfItsPlace) {
    HEIC::PictureCanvas const canvas = RampCanvas(GetParam());
    HEIC::PictureCanvas const full = HEIC::WithFullChroma(canvas);
    ASSERT_EQ(full.layout.chromaShiftX, 0);
    ASSERT_EQ(full.layout.chromaShiftY, 0);
    ASSERT_EQ(full.layout.bitDepth, canvas.layout.bitDepth);
    HEIC::FramePointer const source = HEIC::WrapCanvas(canvas);
    HEIC::FramePointer const target = HEIC::WrapCanvas(full);
    double largest = 0;
    for (int y = 0; y < static_cast<int>(height); ++y) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
            std::array<double, 3> const expected = ColourReference::ReferenceRGB(*source, x, y);
            std::array<double, 3> const made = ColourReference::ReferenceRGB(*target, x, y);
            for (int channel = 0; channel < 3; ++channel) {
                largest = std::max(largest, 255 * std::abs(made[channel] - expected[channel]));
            }
        }
    }
    // Half a chroma level, weighed by the largest matrix factor (1.772 for blue).
    EXPECT_LE(largest, 0.9 / (1 << (canvas.layout.bitDepth - 8)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FullChromaTests,
                         testing::Values(FullChromaCase{"Yuv420Left", {8, 1, 1}, 0, 1},
                                         FullChromaCase{"Yuv420Centre", {8, 1, 1}, 1, 1},
                                         FullChromaCase{"Yuv420TopLeft", {8, 1, 1}, 0, 0},
                                         FullChromaCase{"Yuv420TenBits", {10, 1, 1}, 0, 1},
                                         FullChromaCase{"Yuv422Left", {8, 1, 0}, 0, 0}),
                         [](testing::TestParamInfo<FullChromaCase> const& info) { return info.param.name; });

} // namespace
