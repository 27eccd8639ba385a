/*
 * Checks that a PNG carries the coded alpha plane unchanged and that colour marked as
 * premultiplied is divided by it. The fixture encodes one colour picture and one alpha picture,
 * then builds two HEIF files from them that differ in a single item reference. The straight
 * conversion serves as the reference for the premultiplied one, so the comparison isolates the
 * division from the colour conversion both share.
 */
#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"
#include "NoisyFrames.hpp"

#include "HEIC/File.hpp"
#include "driver/ConverterIMPL.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/ImageConversion.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace PipelineTests;
using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

// A 64x48 picture with an alpha plane, its colour straight or premultiplied, converted through the whole
// image step into a PNG whose first frame is decoded again.
class AlphaOutput : public testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        colour = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        alpha = EncodeSyntheticPicture({AV_PIX_FMT_GRAY8, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        // A skip here keeps the test body from running, but TearDown still runs, with the folder
        // still empty.
        if (!colour || !alpha) {
            GTEST_SKIP() << "libx265 cannot encode the test pictures";
        }
        // The random suffix keeps runs that overlap on one machine out of each other's folders.
        folder = fs::temp_directory_path() / ("AlphaOutputTests-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // An empty path means SetUp skipped before it created anything.
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    // The two references point opposite ways: "auxl" goes from the alpha plane to the picture,
    // "prem" from the picture to the alpha plane. The pixels coded are the same in both cases, so
    // only the "prem" reference tells the converter to divide.
    HEIC::FramePointer ConvertToPng(bool premultiplied) {
        CodedHEIFBuilder builder;
        std::uint16_t const picture = builder.AddCoded(*colour);
        std::uint16_t const plane = builder.AddCoded(*alpha, {MakeAUXC("urn:mpeg:hevc:2015:auxid:1")});
        builder.AddReference("auxl", plane, {picture});
        if (premultiplied) {
            builder.AddReference("prem", picture, {plane});
        }
        TemporaryFile const input(builder.Build());
        fs::path const output = folder / (premultiplied ? "premultiplied.png" : "straight.png");
        Converter::ConversionParams params;
        params.imageFormat = static_cast<std::int32_t>(ImageFormat::PNG);
        params.imageQuality = 100;
        Converter::IMPL converter;
        HEIC::ConvertImage(converter, HEIC::Path(input.Path()), HEIC::Path(output.string()),
                           [](HEIC::File const& file) { return file.GetPrimaryItemID(); }, params, {});
        std::ifstream stream(output, std::ios::binary);
        return NoisyFrames::DecodeBytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {}),
                                        AV_CODEC_ID_PNG);
    }

    std::optional<HEIC::TileBuffer> colour, alpha;
    fs::path folder;
};

// The PNG holds the alpha plane as coded; premultiplied colour comes out divided by it.
TEST_F(AlphaOutput, PngIsRgbaAndPremultipliedColourIsDivided) {
    HEIC::FramePointer const straight = ConvertToPng(false);
    HEIC::FramePointer const premultiplied = ConvertToPng(true);
    ASSERT_TRUE(straight);
    ASSERT_TRUE(premultiplied);
    ASSERT_EQ(straight->format, AV_PIX_FMT_RGBA);
    ASSERT_EQ(premultiplied->format, AV_PIX_FMT_RGBA);
    int compared = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t const* plain = straight->data[0] + y * straight->linesize[0] + 4 * x;
            std::uint8_t const* divided = premultiplied->data[0] + y * premultiplied->linesize[0] + 4 * x;
            // The expected alpha comes from the generator that filled the encoded plane, and it is
            // compared for equality, so neither coding nor conversion may change it by even one
            // level.
            unsigned const a = SyntheticSample({AV_PIX_FMT_GRAY8, 64, 48}, 0, x, y);
            ASSERT_EQ(plain[3], a) << "at " << x << "," << y;
            ASSERT_EQ(divided[3], a) << "at " << x << "," << y;
            if (a < 64) {
                continue; // division by a small alpha magnifies the coding error
            }
            for (int channel = 0; channel < 3; ++channel) {
                // Adding half of alpha rounds the integer division to nearest: a plain 100 at
                // alpha 128 gives (25500 + 64) / 128 = 199. A plain 200 would give 398 and is
                // capped at 255. At the smallest alpha compared, 64, one level of error grows to
                // about four, which the tolerance of 6 still covers.
                int const expected = std::min(255, static_cast<int>((plain[channel] * 255 + a / 2) / a));
                ASSERT_NEAR(divided[channel], expected, 6)
                    << "at " << x << "," << y << " channel " << channel;
            }
            ++compared;
        }
    }
    // Guards against passing because nearly every pixel was skipped for low alpha; the picture has
    // 3072.
    EXPECT_GT(compared, 1000);
}

} // namespace
