#include "imageoutput/JpegSamples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using HEIC::PictureCanvas;

constexpr int chromaColumns = 8, chromaRows = 6;

// A full-range 8-bit 4:2:0 canvas at the output size, what the JPEG encoder stores but for its chroma's
// siting, whose blue difference steps halfway across and red difference halfway down.
PictureCanvas SteppedCanvas(int sitingX, int sitingY) {
    PictureCanvas canvas = HEIC::AllocateCanvas(2 * chromaColumns, 2 * chromaRows);
    canvas.colourRange = HEIC::ColourRange::Full;
    canvas.colourMatrix = HEIC::ColourMatrix::SMPTE170M;
    canvas.chromaSitingX = static_cast<std::int8_t>(sitingX);
    canvas.chromaSitingY = static_cast<std::int8_t>(sitingY);
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            canvas.planeY[y * canvas.lumaStride + x] = static_cast<unsigned char>(100 + 5 * x + y);
        }
    }
    for (int y = 0; y < chromaRows; ++y) {
        for (int x = 0; x < chromaColumns; ++x) {
            canvas.planeU[y * canvas.chromaStride + x] = x < chromaColumns / 2 ? 60 : 200;
            canvas.planeV[y * canvas.chromaStride + x] = y < chromaRows / 2 ? 90 : 170;
        }
    }
    return canvas;
}

// The canvas's chroma at the centre of block (x, y), interpolated bilinearly in floating point from where its
// siting puts the samples, edges repeated.
double CentreValue(PictureCanvas const& canvas, unsigned char const* plane, int x, int y) {
    double const u = x + (1 - canvas.chromaSitingX) / 4.0, v = y + (1 - canvas.chromaSitingY) / 4.0;
    int const x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    auto const at = [&](int column, int row) {
        return static_cast<double>(plane[std::clamp(row, 0, chromaRows - 1) * canvas.chromaStride +
                                         std::clamp(column, 0, chromaColumns - 1)]);
    };
    double const fx = u - x0, fy = v - y0;
    double const top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    double const bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

struct SitingCase {
    int across, down;
};

class JpegSamplesTests : public testing::TestWithParam<SitingCase> {};

// JPEG readers take chroma as centred: the samples the encoder gets hold the canvas's chroma at the block
// centres within the rounding, wherever it sat (HEVC's left, or where a turn or a crop moved it), and its
// luma as it is.
TEST_P(JpegSamplesTests, ChromaIsResampledToTheBlockCentres) {
    PictureCanvas const canvas = SteppedCanvas(GetParam().across, GetParam().down);
    HEIC::FramePointer const samples =
        HEIC::JpegSamples(canvas, std::nullopt, 2 * chromaColumns, 2 * chromaRows);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(samples->chroma_location, AVCHROMA_LOC_CENTER);
    double largest = 0;
    for (int plane = 1; plane < 3; ++plane) {
        unsigned char const* source = plane == 1 ? canvas.planeU : canvas.planeV;
        for (int y = 0; y < chromaRows; ++y) {
            for (int x = 0; x < chromaColumns; ++x) {
                double const stored = samples->data[plane][y * samples->linesize[plane] + x];
                largest = std::max(largest, std::abs(stored - CentreValue(canvas, source, x, y)));
            }
        }
    }
    std::printf("siting %+d %+d: largest chroma error %.2f levels\n", GetParam().across, GetParam().down,
                largest);
    EXPECT_LE(largest, 0.5);
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        EXPECT_TRUE(std::equal(canvas.planeY + y * canvas.lumaStride,
                               canvas.planeY + y * canvas.lumaStride + canvas.width,
                               samples->data[0] + y * samples->linesize[0]))
            << "luma row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sitings, JpegSamplesTests,
                         testing::Values(SitingCase{0, 1}, SitingCase{1, 1}, SitingCase{2, 1},
                                         SitingCase{-2, 1}, SitingCase{-1, 1}, SitingCase{1, 0},
                                         SitingCase{0, 2}, SitingCase{2, -2}),
                         [](testing::TestParamInfo<SitingCase> const& info) {
                             auto const name = [](int siting) {
                                 return siting < 0 ? "minus" + std::to_string(-siting)
                                                   : std::to_string(siting);
                             };
                             return "across" + name(info.param.across) + "_down" + name(info.param.down);
                         });

} // namespace
