#include "ColourReference.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "ffmpeg/PictureConversion.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "pipeline/ImageAssembly.hpp"
#include "pipeline/TileNormalization.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using HEIC::FramePointer;

constexpr int sourceWidth = 16, sourceHeight = 12;

// An 8-bit full-range picture of left-sited chroma, as HEVC sites it, whose blue difference steps from low to
// high halfway across and whose red difference steps halfway down: chroma put half a luma sample off moves
// the steps, and the colours beside them change by tens of levels. The luma is a gentle ramp, and every
// colour stays inside RGB, so that nothing is clipped.
FramePointer SteppedSource(AVPixelFormat format) {
    FramePointer frame =
        HEIC::AllocateFrame(format, sourceWidth, sourceHeight, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M);
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(format);
    int const chromaWidth = sourceWidth >> layout->log2_chroma_w;
    int const chromaHeight = sourceHeight >> layout->log2_chroma_h;
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < sourceWidth; ++x) {
            frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(110 + x + y);
        }
    }
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = x < chromaWidth / 2 ? 80 : 176;
            frame->data[2][y * frame->linesize[2] + x] = y < chromaHeight / 2 ? 88 : 168;
        }
    }
    return frame;
}

// The frame's planes as the single tile of a grid.
HEIC::TileBuffer TileOf(AVFrame const& frame) {
    HEIC::TileView view;
    HEIC::TakeLayout(static_cast<AVPixelFormat>(frame.format), view.info);
    view.info.width = frame.width;
    view.info.height = frame.height;
    view.info.colourRange = HEIC::ColourRange::Full;
    view.info.colourMatrix = HEIC::ColourMatrix::SMPTE170M;
    HEIC::SitingOf(frame.chroma_location, view.info.chromaSitingX, view.info.chromaSitingY);
    view.info.size = HEIC::PackedSize(view.info);
    for (int plane = 0; plane < 3; ++plane) {
        view.planes[plane] = frame.data[plane];
        view.strides[plane] = static_cast<std::uint64_t>(frame.linesize[plane]);
    }
    return HEIC::PackTile(view);
}

struct SitingCase {
    AVPixelFormat format;
    unsigned angle;
    bool mirror;
    HEIC::CropRectangle crop;
};

std::string CaseName(testing::TestParamInfo<SitingCase> const& info) {
    SitingCase const& c = info.param;
    return std::string(c.format == AV_PIX_FMT_YUV420P ? "yuv420" : "yuv422") + "_turn" +
           std::to_string(90 * c.angle) + (c.mirror ? "_mirrored" : "") + "_crop" + std::to_string(c.crop.x) +
           "x" + std::to_string(c.crop.y) + "_" + std::to_string(c.crop.width) + "x" +
           std::to_string(c.crop.height);
}

// Where pixel (x, y) of the canvas comes from in the source: the mirroring undone, then the quarter turns
// anticlockwise, then the crop.
std::pair<int, int> SourcePixelOf(SitingCase const& c, int canvasWidth, int x, int y) {
    int const w = static_cast<int>(c.crop.width), h = static_cast<int>(c.crop.height);
    x = c.mirror ? canvasWidth - 1 - x : x;
    int const turned[4][2] = {{x, y}, {w - 1 - y, x}, {w - 1 - x, h - 1 - y}, {y, h - 1 - x}};
    return {turned[c.angle][0] + static_cast<int>(c.crop.x), turned[c.angle][1] + static_cast<int>(c.crop.y)};
}

class ChromaSitingTests : public testing::TestWithParam<SitingCase> {};

// Turning, mirroring and cropping a subsampled picture moves its chroma samples with the luma: each RGB pixel
// of the composed and converted canvas is the float reference of its source pixel, computed from the source
// planes with the chroma where it sits there, within the rounding.
TEST_P(ChromaSitingTests, ConvertedCanvasShowsTheSourceChromaWhereItSits) {
    SitingCase const& c = GetParam();
    FramePointer const source = SteppedSource(c.format);
    std::vector<HEIC::TileBuffer> tiles;
    tiles.push_back(TileOf(*source));
    HEIC::ImageGeometry geometry;
    geometry.width = sourceWidth;
    geometry.height = sourceHeight;
    geometry.crop = c.crop;
    geometry.angle = c.angle;
    geometry.mirror = c.mirror;
    HEIC::PictureCanvas const canvas = HEIC::ComposeGrid(tiles, geometry);
    FramePointer const frame = HEIC::WrapCanvas(canvas);
    int const width = static_cast<int>(canvas.width), height = static_cast<int>(canvas.height);
    HEIC::PictureConversion conversion(*frame, {}, width, height, AV_PIX_FMT_RGB24,
                                       HEIC::SitingOfCanvas(canvas));
    double largest = 0, total = 0;
    conversion.ConvertInBands(height, false, [&](AVFrame& band, int) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                auto const [sourceX, sourceY] = SourcePixelOf(c, width, x, y);
                std::array<double, 3> const expected =
                    ColourReference::ReferenceRGB(*source, sourceX, sourceY);
                for (int channel = 0; channel < 3; ++channel) {
                    double const error = std::abs(band.data[0][y * band.linesize[0] + 3 * x + channel] -
                                                  255 * expected[channel]);
                    largest = std::max(largest, error);
                    total += error;
                }
            }
        }
        return true;
    });
    std::printf("%-40s largest %6.2f mean %5.2f levels\n", CaseName({c, 0}).c_str(), largest,
                total / (3.0 * width * height));
    EXPECT_LE(largest, 0.52);
}

std::vector<SitingCase> AllCases() {
    std::vector<SitingCase> cases;
    // The whole picture, a crop at odd offsets, and one of odd offsets and an odd size.
    HEIC::CropRectangle const crops[] = {{0, 0, sourceWidth, sourceHeight}, {1, 1, 14, 10}, {3, 1, 11, 9}};
    for (AVPixelFormat const format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P}) {
        for (unsigned angle = 0; angle < 4; ++angle) {
            for (bool const mirror : {false, true}) {
                for (HEIC::CropRectangle const& crop : crops) {
                    cases.push_back({format, angle, mirror, crop});
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Transforms, ChromaSitingTests, testing::ValuesIn(AllCases()), CaseName);

} // namespace
