// A JPEG's quality is libjpeg's: it fixes the quantization tables, libjpeg's for that quality (DC entries
// included) whatever the picture holds, so that every step of quality changes the file as it does in other
// tools, and the picture comes out as close to its samples as libjpeg's own coding of them.

#include "JpegTablesOracle.hpp"
#include "NoisyFrames.hpp"
#include "ffmpeg/JpegQuality.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using JpegTablesOracle::LibjpegTables;

// Noise over a ramp, where a rate control would pick a coarse quantizer, and a smooth ramp, where it would
// pick a fine one; tall enough to be coded in bands.
HEIC::FramePointer NoisyPicture() {
    return NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 320, 256, AVCOL_RANGE_JPEG);
}

HEIC::FramePointer SmoothPicture() {
    HEIC::FramePointer frame = NoisyPicture();
    for (int plane = 0; plane < 3; ++plane) {
        int const rows = plane == 0 ? frame->height : frame->height / 2;
        int const columns = plane == 0 ? frame->width : frame->width / 2;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                frame->data[plane][row * frame->linesize[plane] + column] =
                    static_cast<std::uint8_t>(plane == 0 ? (column + row) / 3 : 128 + column / 8);
            }
        }
    }
    return frame;
}

Bytes EncodeAtQuality(AVFrame const& picture, std::uint32_t quality) {
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::jpeg;
    params.imageQuality = quality;
    HEIC::EncoderSettings const settings = *HEIC::ImageEncoderSettings(params);
    char const* error = nullptr;
    HEIC::PacketPointer const packet = HEIC::EncodePicture(
        settings.encoderName, settings.quality, picture.width, picture.height, picture.data[0],
        picture.data[1], picture.data[2], picture.linesize[0], picture.linesize[1], settings.compressionLevel,
        settings.pixelFormat, 0, 0, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, &error);
    EXPECT_TRUE(packet) << (error ? error : "no data");
    return packet ? Bytes(packet->data, packet->data + packet->size) : Bytes{};
}

TEST(JpegQuality, ScaledTablesAreLibjpegsAtEveryQuality) {
    for (int quality = 0; quality <= 100; ++quality) {
        JpegTablesOracle::Tables const expected = LibjpegTables(quality);
        EXPECT_EQ(HEIC::ScaledJpegTable(HEIC::JpegTable::luminance, quality), expected.luminance) << quality;
        EXPECT_EQ(HEIC::ScaledJpegTable(HEIC::JpegTable::chrominance, quality), expected.chrominance)
            << quality;
    }
}

class JpegQualityTables : public testing::TestWithParam<std::uint32_t> {};

// Both pictures get the same tables, libjpeg's, DC entries included.
TEST_P(JpegQualityTables, AreLibjpegsWhateverThePictureHolds) {
    std::uint32_t const quality = GetParam();
    JpegTablesOracle::Tables const libjpeg = LibjpegTables(static_cast<int>(quality));
    std::optional<JpegTablesOracle::Tables> const noisy =
        JpegTablesOracle::ReadTables(EncodeAtQuality(*NoisyPicture(), quality));
    std::optional<JpegTablesOracle::Tables> const smooth =
        JpegTablesOracle::ReadTables(EncodeAtQuality(*SmoothPicture(), quality));
    ASSERT_TRUE(noisy && smooth);
    EXPECT_EQ(noisy->luminance, libjpeg.luminance);
    EXPECT_EQ(noisy->chrominance, libjpeg.chrominance);
    EXPECT_EQ(smooth->luminance, noisy->luminance);
    EXPECT_EQ(smooth->chrominance, noisy->chrominance);
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQualityTables,
                         testing::Values(0u, 10u, 30u, 40u, 60u, 75u, 90u, 95u, 100u),
                         [](testing::TestParamInfo<std::uint32_t> const& info) {
                             return "Quality" + std::to_string(info.param);
                         });

// Every step of quality from 60 up makes finer tables, and so a larger file of the same picture.
TEST(JpegQuality, FileGrowsWithEveryStepFrom60) {
    HEIC::FramePointer const picture = NoisyPicture();
    std::size_t previous = 0;
    for (std::uint32_t quality : {60u, 75u, 90u, 95u, 100u}) {
        std::size_t const size = EncodeAtQuality(*picture, quality).size();
        EXPECT_GT(size, previous) << "quality " << quality;
        previous = size;
    }
}

// The peak signal-to-noise ratio of the decoded JPEG against the picture's 4:2:0 samples, all three planes.
double Psnr(AVFrame const& picture, Bytes const& jpeg) {
    HEIC::FramePointer const decoded = NoisyFrames::DecodeBytes(jpeg, AV_CODEC_ID_MJPEG);
    EXPECT_TRUE(decoded);
    if (!decoded) {
        return 0;
    }
    double squares = 0;
    long samples = 0;
    for (int plane = 0; plane < 3; ++plane) {
        int const shift = plane == 0 ? 0 : 1;
        for (int row = 0; row < (picture.height + shift) >> shift; ++row) {
            for (int x = 0; x < (picture.width + shift) >> shift; ++x) {
                double const difference = picture.data[plane][row * picture.linesize[plane] + x] -
                                          decoded->data[plane][row * decoded->linesize[plane] + x];
                squares += difference * difference;
                ++samples;
            }
        }
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / std::max(squares, 1e-9));
}

Bytes LibjpegAtQuality(AVFrame const& picture, std::uint32_t quality) {
    return JpegTablesOracle::LibjpegEncode({picture.width, picture.height, picture.data[0], picture.data[1],
                                            picture.data[2], picture.linesize[0], picture.linesize[1]},
                                           static_cast<int>(quality));
}

// The picture comes out closer to its samples with every step of quality, as close as libjpeg's own coding
// of the same samples, also at 100, where a coarser DC quantizer than libjpeg's costs several dB. The
// picture has sides that leave parts of blocks and of MCUs, and is tall enough to be coded in bands.
TEST(JpegQuality, PsnrRisesWithQualityAsLibjpegs) {
    HEIC::FramePointer const picture =
        NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 333, 251, AVCOL_RANGE_JPEG);
    double previous = 0;
    for (std::uint32_t quality : {30u, 60u, 75u, 90u, 95u, 100u}) {
        double const ours = Psnr(*picture, EncodeAtQuality(*picture, quality));
        double const libjpeg = Psnr(*picture, LibjpegAtQuality(*picture, quality));
        EXPECT_GT(ours, previous) << "quality " << quality;
        EXPECT_NEAR(ours, libjpeg, 0.1) << "quality " << quality;
        previous = ours;
    }
}

} // namespace
