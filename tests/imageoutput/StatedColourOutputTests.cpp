// A still's range and matrix are its colour property's when it has them, else what its stream states: a flat
// grey shows as the level it is at full range and stretched from the studio range at limited range, and the
// planes of an RGB matrix show as green, blue and red.
#include "CodedHEIFBuilder.hpp"
#include "ConvertedPng.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/File.hpp"
#include "pipeline/PictureDecoding.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace PipelineTests;
namespace fs = std::filesystem;

constexpr unsigned greyLevel = 200;

// A colour property of sRGB transfer with the range and matrix given (6, BT.601, unless told).
Bytes ColourProperty(bool fullRange, std::uint16_t matrix = 6) {
    Bytes const payload = Join({{'n', 'c', 'l', 'x'}, U16(1), U16(13), U16(matrix)});
    return MakeBox("colr", Join({payload, {static_cast<std::uint8_t>(fullRange ? 0x80 : 0)}}));
}

struct RangeCase {
    char const* name;
    HEIC::TileCodec codec;
    AVColorRange streamRange;
    // The colour property's range; none when the item has no colour property.
    std::optional<bool> propertyFull;
    // The PNG's level of the grey: 200 at full range, (200 - 16) * 255 / 219 at limited range.
    int level;
};

constexpr HEIC::TileCodec HEVC = HEIC::TileCodec::HEVC, AV1 = HEIC::TileCodec::AV1;

class StatedColourOutputTests : public testing::TestWithParam<RangeCase> {};

TEST_P(StatedColourOutputTests, PngTakesTheRangeTheFileStates) {
    av_log_set_level(AV_LOG_QUIET);
    RangeCase const& c = GetParam();
    SyntheticPicture const grey{
        AV_PIX_FMT_YUV420P, 32, 32, c.streamRange, AVCOL_SPC_SMPTE170M, [](int plane, int, int) {
            return plane == 0 ? greyLevel : 128u;
        }};
    bool const av1 = c.codec == HEIC::TileCodec::AV1;
    std::optional<HEIC::TileBuffer> const picture =
        av1 ? EncodeSyntheticAV1Picture(grey) : EncodeSyntheticPicture(grey);
    if (!picture) {
        GTEST_SKIP() << "the encoder cannot encode the test picture";
    }
    std::vector<Bytes> const properties =
        c.propertyFull ? std::vector<Bytes>{ColourProperty(*c.propertyFull)} : std::vector<Bytes>{};
    CodedHEIFBuilder builder;
    if (av1) {
        builder.AddAV1(*picture, 8, properties);
    } else {
        builder.AddCoded(*picture, properties);
    }
    HEIC::FramePointer const png = ConvertedToPng(builder.Build());
    ASSERT_TRUE(png);
    ASSERT_EQ(png->format, AV_PIX_FMT_RGB24);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(png->data[0][16 * png->linesize[0] + 3 * 16 + channel], c.level) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, StatedColourOutputTests,
    testing::Values(RangeCase{"StreamLimited", HEVC, AVCOL_RANGE_MPEG, std::nullopt, 214},
                    RangeCase{"StreamFull", HEVC, AVCOL_RANGE_JPEG, std::nullopt, 200},
                    RangeCase{"PropertyFullOverStreamLimited", HEVC, AVCOL_RANGE_MPEG, true, 200},
                    RangeCase{"PropertyLimitedOverStreamFull", HEVC, AVCOL_RANGE_JPEG, false, 214},
                    // An AV1 sequence header always carries its range, which the decoder reports.
                    RangeCase{"AV1StreamLimited", AV1, AVCOL_RANGE_MPEG, std::nullopt, 214},
                    RangeCase{"AV1StreamFull", AV1, AVCOL_RANGE_JPEG, std::nullopt, 200},
                    RangeCase{"AV1PropertyFullOverStreamLimited", AV1, AVCOL_RANGE_MPEG, true, 200}),
    [](testing::TestParamInfo<RangeCase> const& info) { return info.param.name; });

// Planes of green, blue and red, as a colour property or the stream's matrix 0 states them, show as those
// colours (after the decoder's round trip through 8-bit YUV, a level or two off).
TEST(StatedColourMatrixTests, AnRgbMatrixShowsThePlanesAsGreenBlueAndRed) {
    av_log_set_level(AV_LOG_QUIET);
    constexpr unsigned green = 60, blue = 200, red = 30;
    auto const planes = [](int plane, int, int) { return plane == 0 ? green : plane == 1 ? blue : red; };
    struct MatrixCase {
        char const* name;
        AVColorSpace streamMatrix;
        bool property;
    };
    for (MatrixCase const c :
         {MatrixCase{"property", AVCOL_SPC_SMPTE170M, true}, MatrixCase{"stream", AVCOL_SPC_RGB, false}}) {
        std::optional<HEIC::TileBuffer> const picture =
            EncodeSyntheticPicture({AV_PIX_FMT_YUV444P, 32, 32, AVCOL_RANGE_JPEG, c.streamMatrix, planes});
        if (!picture) {
            GTEST_SKIP() << "libx265 cannot encode the test picture";
        }
        CodedHEIFBuilder builder;
        builder.AddCoded(*picture,
                         c.property ? std::vector<Bytes>{ColourProperty(true, 0)} : std::vector<Bytes>{});
        HEIC::FramePointer const png = ConvertedToPng(builder.Build());
        ASSERT_TRUE(png);
        ASSERT_EQ(png->format, AV_PIX_FMT_RGB24);
        std::uint8_t const* pixel = png->data[0] + 16 * png->linesize[0] + 3 * 16;
        EXPECT_NEAR(pixel[0], red, 2) << c.name;
        EXPECT_NEAR(pixel[1], green, 2) << c.name;
        EXPECT_NEAR(pixel[2], blue, 2) << c.name;
    }
}

// Files that state no range at all (no colour property, no video usability information in their stream)
// hold studio-range samples: the Nokia writer's are read at limited range, as libheif reads them.
TEST(StatedColourCorpusTests, AStreamThatStatesNothingIsLimitedRange) {
    fs::path const corpus = fs::path(HEIC_CORPUS_DIR) / "images";
    for (char const* name : {"nokia-autumn-1440x960.heic", "nokia-grid-960x640.heic"}) {
        fs::path const path = corpus / name;
        if (!fs::exists(path)) {
            GTEST_SKIP() << "corpus file missing: " << path;
        }
        HEIC::File const file{HEIC::Path(path.string())};
        HEIC::DecodedPicture const picture = HEIC::DecodeImageItem(file, file.GetPrimaryItemID(), false);
        EXPECT_EQ(picture.colour.colourRange, HEIC::ColourRange::Limited) << name;
    }
}

} // namespace
