// A PNG of a turned, mirrored or cropped 4:2:0 picture shows each pixel's colour with the chroma where it sat
// in the source: the composition and the PNG writer carry the siting through, including the ones no chroma
// location names.
#include "CodedHEIFBuilder.hpp"
#include "ColourReference.hpp"
#include "ConvertedPng.hpp"
#include "HEVCTestStreams.hpp"
#include "TiffBuilder.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace PipelineTests;

constexpr int storedWidth = 32, storedHeight = 24;

// A gentle luma ramp, blue difference stepping halfway across and red difference halfway down (chroma
// samples of 4:2:0), all inside RGB: chroma half a sample off shifts the steps by tens of levels.
unsigned SteppedSample(int plane, int x, int y) {
    switch (plane) {
    case 0:
        return static_cast<unsigned>(110 + x / 2 + y / 2);
    case 1:
        return x < storedWidth / 4 ? 80u : 176u;
    default:
        return y < storedHeight / 4 ? 88u : 168u;
    }
}

// A picture's planes as a frame of left-sited chroma, for the reference.
HEIC::FramePointer PatternFrame(int width, int height, unsigned (*pattern)(int, int, int)) {
    HEIC::FramePointer frame =
        HEIC::AllocateFrame(AV_PIX_FMT_YUV420P, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M);
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    for (int plane = 0; plane < 3; ++plane) {
        int const shift = plane == 0 ? 0 : 1;
        for (int y = 0; y < height >> shift; ++y) {
            for (int x = 0; x < width >> shift; ++x) {
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(pattern(plane, x, y));
            }
        }
    }
    return frame;
}

// A full-range BT.601 4:2:0 picture of the pattern, losslessly coded.
std::optional<HEIC::TileBuffer> EncodedPicture(int width, int height, unsigned (*pattern)(int, int, int)) {
    return EncodeSyntheticPicture(
        {AV_PIX_FMT_YUV420P, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M, pattern});
}

// The stored picture as a frame, for the reference: HEVC's streams state no siting, which is left chroma.
HEIC::FramePointer StoredFrame() {
    return PatternFrame(storedWidth, storedHeight, SteppedSample);
}

// A clean aperture of 26 x 18 pixels whose centre lies 2 left of the picture's: it starts at (1, 3), an odd
// column and row.
Bytes OddCLAP() {
    return MakeBox("clap", Join({U32(26), U32(1), U32(18), U32(1), U32(static_cast<std::uint32_t>(-2)),
                                 U32(1), U32(0), U32(1)}));
}

struct Crop {
    int x, y, width, height;
};

// "Exif", two zeros and a big-endian TIFF structure whose IFD0 holds only the Orientation.
Bytes ExifItem(std::uint16_t orientation) {
    TiffBuilder tiff(false);
    tiff.Header().U16(1);
    tiff.ShortEntry(0x0112, orientation).U32(0);
    return Join({U32(6), tiff.bytes});
}

// Where upright pixel (u, v) of a w x h stored picture comes from, for each EXIF Orientation.
std::pair<int, int> StoredPosition(int orientation, int u, int v, int w, int h) {
    int const positions[9][2] = {{u, v},         {u, v}, {w - 1 - u, v}, {w - 1 - u, h - 1 - v},
                                 {u, h - 1 - v}, {v, u}, {v, h - 1 - u}, {w - 1 - v, h - 1 - u},
                                 {w - 1 - v, u}};
    return {positions[orientation][0], positions[orientation][1]};
}

struct OutputCase {
    int orientation;
    bool cropped;
};

class ChromaSitingOutputTests : public testing::TestWithParam<OutputCase> {};

// Every pixel of the upright PNG is the float reference of its stored pixel, within the rounding.
TEST_P(ChromaSitingOutputTests, PngShowsTheChromaWhereItSat) {
    av_log_set_level(AV_LOG_QUIET);
    OutputCase const c = GetParam();
    std::optional<HEIC::TileBuffer> const picture = EncodedPicture(storedWidth, storedHeight, SteppedSample);
    if (!picture) {
        GTEST_SKIP() << "libx265 cannot encode the test picture";
    }
    CodedHEIFBuilder builder;
    std::uint16_t const item =
        builder.AddCoded(*picture, c.cropped ? std::vector<Bytes>{OddCLAP()} : std::vector<Bytes>{});
    builder.AddReference("cdsc", builder.AddItem("Exif", ExifItem(static_cast<std::uint16_t>(c.orientation))),
                         {item});
    HEIC::FramePointer const png = ConvertedToPng(builder.Build());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->format, AV_PIX_FMT_RGB24);
    Crop const crop = c.cropped ? Crop{1, 3, 26, 18} : Crop{0, 0, storedWidth, storedHeight};
    bool const turned = c.orientation >= 5;
    ASSERT_EQ(png->width, turned ? crop.height : crop.width);
    HEIC::FramePointer const stored = StoredFrame();
    double largest = 0;
    for (int v = 0; v < png->height; ++v) {
        for (int u = 0; u < png->width; ++u) {
            auto const [x, y] = StoredPosition(c.orientation, u, v, crop.width, crop.height);
            std::array<double, 3> const expected =
                ColourReference::ReferenceRGB(*stored, crop.x + x, crop.y + y);
            for (int channel = 0; channel < 3; ++channel) {
                largest = std::max(largest, std::abs(png->data[0][v * png->linesize[0] + 3 * u + channel] -
                                                     255 * expected[channel]));
            }
        }
    }
    std::printf("orientation %d%s: largest error %.2f levels\n", c.orientation, c.cropped ? ", odd crop" : "",
                largest);
    EXPECT_LE(largest, 0.52);
}

std::vector<OutputCase> AllCases() {
    std::vector<OutputCase> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool const cropped : {false, true}) {
            cases.push_back({orientation, cropped});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Orientations, ChromaSitingOutputTests, testing::ValuesIn(AllCases()),
                         [](testing::TestParamInfo<OutputCase> const& info) {
                             return "orientation" + std::to_string(info.param.orientation) +
                                    (info.param.cropped ? "_oddcrop" : "");
                         });

constexpr int layerWidth = 16, layerHeight = 16;

// The upper layer: its own sharp steps, the blue difference at chroma column 4 and the red difference at
// chroma row 4, inside RGB as the stored picture's are.
unsigned LayerSample(int plane, int x, int y) {
    switch (plane) {
    case 0:
        return static_cast<unsigned>(100 + x + y);
    case 1:
        return x < layerWidth / 4 ? 100u : 156u;
    default:
        return y < layerHeight / 4 ? 160u : 96u;
    }
}

struct OverlayCase {
    char const* name;
    int x, y;
};

class OverlaySitingOutputTests : public testing::TestWithParam<OverlayCase> {};

// An overlay of the stored picture at the origin and a layer of sharp colour steps over it: away from the
// layers' edges (where either's chroma may reach across) every pixel of the PNG is the float reference of
// the layer pixel it shows, the chroma where it sat in that layer, whatever the layer's offset.
TEST_P(OverlaySitingOutputTests, EachLayerKeepsItsChromaWhereItSat) {
    av_log_set_level(AV_LOG_QUIET);
    OverlayCase const c = GetParam();
    std::optional<HEIC::TileBuffer> const lower = EncodedPicture(storedWidth, storedHeight, SteppedSample);
    std::optional<HEIC::TileBuffer> const upper = EncodedPicture(layerWidth, layerHeight, LayerSample);
    if (!lower || !upper) {
        GTEST_SKIP() << "libx265 cannot encode the test pictures";
    }
    CodedHEIFBuilder builder;
    std::uint16_t const lowerID = builder.AddCoded(*lower);
    std::uint16_t const upperID = builder.AddCoded(*upper);
    std::uint16_t const overlay = builder.AddDerived(
        "iovl",
        MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, storedWidth, storedHeight, {{0, 0}, {c.x, c.y}}),
        storedWidth, storedHeight);
    builder.AddReference("dimg", overlay, {lowerID, upperID});
    builder.SetPrimary(overlay);
    HEIC::FramePointer const png = ConvertedToPng(builder.Build());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->format, AV_PIX_FMT_RGB24);
    ASSERT_EQ(png->width, storedWidth);
    HEIC::FramePointer const stored = StoredFrame();
    HEIC::FramePointer const layer = PatternFrame(layerWidth, layerHeight, LayerSample);
    auto const nearEdge = [](int at, int first, int length) {
        return std::abs(at - first) < 2 || std::abs(at - (first + length)) < 2;
    };
    double largest = 0;
    for (int y = 0; y < storedHeight; ++y) {
        for (int x = 0; x < storedWidth; ++x) {
            bool const inLayer = x >= c.x && x < c.x + layerWidth && y >= c.y && y < c.y + layerHeight;
            if (nearEdge(x, c.x, layerWidth) || nearEdge(y, c.y, layerHeight)) {
                continue;
            }
            std::array<double, 3> const expected =
                inLayer ? ColourReference::ReferenceRGB(*layer, x - c.x, y - c.y)
                        : ColourReference::ReferenceRGB(*stored, x, y);
            for (int channel = 0; channel < 3; ++channel) {
                largest = std::max(largest, std::abs(png->data[0][y * png->linesize[0] + 3 * x + channel] -
                                                     255 * expected[channel]));
            }
        }
    }
    std::printf("layer at (%d, %d): largest error %.2f levels\n", c.x, c.y, largest);
    EXPECT_LE(largest, 0.52);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OverlaySitingOutputTests,
                         testing::Values(OverlayCase{"Even", 10, 6}, OverlayCase{"OddAcross", 9, 6},
                                         OverlayCase{"OddDown", 10, 7}, OverlayCase{"OddBoth", 9, 7}),
                         [](testing::TestParamInfo<OverlayCase> const& info) { return info.param.name; });

} // namespace
