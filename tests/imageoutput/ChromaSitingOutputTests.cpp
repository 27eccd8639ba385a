// A PNG of a turned, mirrored or cropped 4:2:0 picture shows each pixel's colour with the chroma where it sat
// in the source: the composition and the PNG writer carry the siting through, including the ones no chroma
// location names.
#include "CodedHEIFBuilder.hpp"
#include "ColourReference.hpp"
#include "HEVCTestStreams.hpp"
#include "NoisyFrames.hpp"
#include "TiffBuilder.hpp"

#include "HEIC/Converter.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace PipelineTests;
namespace fs = std::filesystem;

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

// The stored picture as a frame, for the reference: HEVC's streams state no siting, which is left chroma.
HEIC::FramePointer StoredFrame() {
    HEIC::FramePointer frame = HEIC::AllocateFrame(AV_PIX_FMT_YUV420P, storedWidth, storedHeight,
                                                   AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M);
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    for (int plane = 0; plane < 3; ++plane) {
        int const shift = plane == 0 ? 0 : 1;
        for (int y = 0; y < storedHeight >> shift; ++y) {
            for (int x = 0; x < storedWidth >> shift; ++x) {
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(SteppedSample(plane, x, y));
            }
        }
    }
    return frame;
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
    std::optional<HEIC::TileBuffer> const picture =
        EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, storedWidth, storedHeight, AVCOL_RANGE_JPEG,
                                AVCOL_SPC_SMPTE170M, SteppedSample});
    if (!picture) {
        GTEST_SKIP() << "libx265 cannot encode the test picture";
    }
    fs::path const folder =
        fs::temp_directory_path() / ("ChromaSitingOutputTests-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "out");
    CodedHEIFBuilder builder;
    std::uint16_t const item =
        builder.AddCoded(*picture, c.cropped ? std::vector<Bytes>{OddCLAP()} : std::vector<Bytes>{});
    builder.AddReference("cdsc", builder.AddItem("Exif", ExifItem(static_cast<std::uint16_t>(c.orientation))),
                         {item});
    Bytes const content = builder.Build();
    std::ofstream(folder / "picture.heic", std::ios::binary)
        .write(reinterpret_cast<char const*>(content.data()), static_cast<std::streamsize>(content.size()));
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::png;
    params.imageQuality = 90;
    HEIC::Converter().Convert({HEIC::Path((folder / "picture.heic").string())},
                              HEIC::Path((folder / "out").string()), params, true);
    std::ifstream stream(folder / "out" / "picture.png", std::ios::binary);
    Bytes const written{std::istreambuf_iterator<char>(stream), {}};
    fs::remove_all(folder);
    HEIC::FramePointer const png = NoisyFrames::DecodeBytes(written, AV_CODEC_ID_PNG);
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

} // namespace
