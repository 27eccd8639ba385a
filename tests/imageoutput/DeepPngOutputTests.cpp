/*
 * Encodes a synthetic picture in each coded pixel format of the table at the end, wraps it in a
 * HEIF file and converts that to PNG and JPEG through the image step. The depth of both outputs is
 * checked first. The PNG's samples are then compared with the planes of a second, direct decode of
 * the same input, so the loss of the HEVC coding does not count against the PNG.
 */
#include "CodedHEIFBuilder.hpp"
#include "ColourReference.hpp"
#include "HEVCTestStreams.hpp"
#include "NoisyFrames.hpp"

#include "HEIC/File.hpp"
#include "driver/ConverterIMPL.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "imageoutput/ImageConversion.hpp"
#include "pipeline/PictureDecoding.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace PipelineTests;
using HEIC::Converter;

struct DepthCase {
    char const* name;
    AVPixelFormat coded;
    // Bits per sample expected in the PNG; 16 also selects the 65535 scale of the comparison, and
    // anything else the 255 scale.
    int pngDepth;
    AVPixelFormat decoded; // what FFmpeg's PNG decoder makes of the file
    double tolerance;      // in levels of the PNG's depth: the rounding
};

class DeepPngOutputTests : public testing::TestWithParam<DepthCase> {};

std::vector<std::uint8_t> ReadBytes(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A coded picture goes through the whole image step: sources deeper than 8 bits become 16-bit PNGs (grey
// for monochrome) holding the float reference of the decoded planes within the rounding; 8-bit sources stay
// 8-bit; the JPEG of any of them is 8-bit.
TEST_P(DeepPngOutputTests, PngDepthFollowsTheSourceAndHoldsTheReference) {
    av_log_set_level(AV_LOG_QUIET);
    DepthCase const& c = GetParam();
    // Whether a format can be coded depends on the installed libx265, so an empty result skips the
    // case instead of failing it.
    std::optional<HEIC::TileBuffer> const tile =
        EncodeSyntheticPicture({c.coded, 48, 32, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709});
    if (!tile) {
        GTEST_SKIP() << "libx265 cannot encode " << av_get_pix_fmt_name(c.coded);
    }
    CodedHEIFBuilder builder;
    builder.AddCoded(*tile);
    TemporaryFile const input(builder.Build());
    fs::path const folder =
        fs::temp_directory_path() / ("DeepPngOutputTests-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    Converter::IMPL converter;
    Converter::ConversionParams params;
    params.imageQuality = 90;
    for (auto const format : {Converter::ConversionParams::png, Converter::ConversionParams::jpeg}) {
        params.imageFormat = format;
        fs::path const output = folder / (format == Converter::ConversionParams::png ? "out.png" : "out.jpg");
        HEIC::ConvertImage(converter, HEIC::Path(input.Path()), HEIC::Path(output.string()),
                           [](HEIC::File const& file) { return file.GetPrimaryItemID(); }, params, {});
    }
    std::vector<std::uint8_t> const png = ReadBytes(folder / "out.png");
    std::vector<std::uint8_t> const jpeg = ReadBytes(folder / "out.jpg");
    // Both outputs are in memory by now, so a failed assertion further down leaves no folder
    // behind.
    fs::remove_all(folder);
    // The bit depth is byte 24 of a PNG: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // 4 of width and 4 of height come before it. A missing or cut-off file stops here instead of
    // being indexed.
    ASSERT_GT(png.size(), 25u);
    EXPECT_EQ(png[24], c.pngDepth) << "IHDR bit depth";
    HEIC::FramePointer const jpegFrame = NoisyFrames::DecodeBytes(jpeg, AV_CODEC_ID_MJPEG);
    ASSERT_TRUE(jpegFrame);
    EXPECT_EQ(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(jpegFrame->format))->comp[0].depth, 8);

    HEIC::File const file{HEIC::Path(input.Path())};
    HEIC::DecodedPicture const picture = HEIC::DecodeImageItem(file, file.GetPrimaryItemID(), false);
    HEIC::FramePointer const planes = HEIC::WrapCanvas(picture.colour);
    HEIC::FramePointer const decoded = NoisyFrames::DecodeBytes(png, AV_CODEC_ID_PNG);
    ASSERT_TRUE(decoded);
    // The loop below reads rows as packed samples of this format, so a different one has to end
    // the test.
    ASSERT_EQ(decoded->format, c.decoded);
    bool const wide = c.pngDepth == 16, grey = decoded->format == AV_PIX_FMT_GRAY16BE;
    ColourReference::AgreementSum sum(*planes, wide ? 65535 : 255);
    for (int y = 0; y < decoded->height; ++y) {
        // Rows may be padded, so a row's start comes from the line size and not from the width.
        std::uint8_t const* row = decoded->data[0] + static_cast<std::ptrdiff_t>(y) * decoded->linesize[0];
        std::vector<std::uint8_t> rgb;
        // The comparison takes three channels, so a grey row is widened by repeating each two-byte
        // sample three times, byte order kept. For colour the condition is false at once and the
        // row is used in place.
        for (int x = 0; grey && x < decoded->width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                rgb.insert(rgb.end(), {row[2 * x], row[2 * x + 1]});
            }
        }
        sum.AddRow(grey ? rgb.data() : row, y, decoded->width, 3, wide);
    }
    EXPECT_LE(sum.Result().largest, c.tolerance);
}

// The 0.52 of the 8-bit case is just over the half level that rounding to nearest can cost.
INSTANTIATE_TEST_SUITE_P(
    Depths, DeepPngOutputTests,
    testing::Values(DepthCase{"TenBit420", AV_PIX_FMT_YUV420P10LE, 16, AV_PIX_FMT_RGB48BE, 1.0},
                    DepthCase{"TwelveBit422", AV_PIX_FMT_YUV422P12LE, 16, AV_PIX_FMT_RGB48BE, 1.0},
                    DepthCase{"TenBitGrey", AV_PIX_FMT_GRAY10LE, 16, AV_PIX_FMT_GRAY16BE, 1.0},
                    DepthCase{"EightBit444", AV_PIX_FMT_YUV444P, 8, AV_PIX_FMT_RGB24, 0.52}),
    [](testing::TestParamInfo<DepthCase> const& info) { return info.param.name; });

} // namespace
