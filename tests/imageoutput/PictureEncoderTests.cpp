/*
 * Checks which encoder settings a format and quality give, then encodes small synthetic pictures
 * with them, decodes the packets and compares chosen pixels with known values. Picture holds flat
 * grey planes and passes them to EncodePicture, Alpha adds a plane that varies by column, and
 * Decode turns the packet back into a frame. Flat grey loses little in coding, so the tolerances
 * can be narrow. Each test builds its own pictures; the one state that outlasts a test is FFmpeg's
 * log level, which the last test changes.
 */
#include "NoisyFrames.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

// The quality goes in unclamped, so the tests can see what ImageEncoderSettings does with values
// out of range.
Converter::ConversionParams Params(ImageFormat format, std::uint32_t quality) {
    Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(format);
    params.imageQuality = quality;
    return params;
}

TEST(ImageEncoderSettings, JpegKeepsTheQualityUpTo100) {
    struct Case {
        std::uint32_t asked;
        int kept;
    };
    // 4000000000 does not fit a 32-bit int: converted before being limited it would turn negative,
    // so this case shows that the limit is applied to the unsigned value.
    for (Case const& c : {Case{0, 0}, Case{70, 70}, Case{100, 100}, Case{101, 100}, Case{4000000000u, 100}}) {
        auto const settings = HEIC::ImageEncoderSettings(Params(ImageFormat::JPEG, c.asked));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->encoderName, "libjpeg");
        EXPECT_EQ(settings->quality, c.kept) << "quality " << c.asked;
        // -1 marks a setting that JPEG leaves unset, both here and for the pixel format.
        EXPECT_EQ(settings->compressionLevel, -1);
        EXPECT_EQ(settings->pixelFormat, -1);
    }
}

TEST(ImageEncoderSettings, PngIsAPaletteUpToQuality50) {
    // 50 and 51 are the two sides of the switch from palette to RGB; 0 and 100 are the ends of the
    // range.
    for (std::uint32_t quality : {0u, 50u, 51u, 100u}) {
        auto const settings = HEIC::ImageEncoderSettings(Params(ImageFormat::PNG, quality));
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->encoderName, "png");
        // For PNG the quality only picks the pixel format, so the encoder itself is given a
        // negative one, meaning none.
        EXPECT_LT(settings->quality, 0);
        EXPECT_EQ(settings->compressionLevel, 3);
        EXPECT_EQ(settings->pixelFormat, quality < 51 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24) << quality;
    }
}

TEST(ImageEncoderSettings, NoneForOtherFormats) {
    EXPECT_FALSE(HEIC::ImageEncoderSettings(Params(ImageFormat::None, 90)));
    // A number cast to the enum gets no settings either, rather than those of some default format.
    EXPECT_FALSE(HEIC::ImageEncoderSettings(Params(static_cast<ImageFormat>(7), 90)));
}

// A flat 4:2:0 picture with 32-aligned strides, like the canvas.
struct Picture {
    // The strides round up to 32: a width of 40 gives 64 for luma and, from 20 chroma samples, 32.
    // The initializers run in the order the members are declared, so the strides must be declared
    // before the planes sized from them, and u before v, which copies it. A height of 30 gives
    // chroma 32 * 31 / 2 = 496 bytes, enough for its 15 rows. Chroma of 128 is neutral, so the
    // picture is grey.
    Picture(int width, int height, std::uint8_t luma)
        : width(width), height(height), lumaStride((width + 31) / 32 * 32),
          chromaStride(((width + 1) / 2 + 31) / 32 * 32),
          y(static_cast<std::size_t>(lumaStride * height), luma),
          u(static_cast<std::size_t>(chromaStride * (height + 1) / 2), 128), v(u) {}

    // An output size of 0 x 0 keeps the picture's own size, and a null alpha means an opaque
    // picture. With neutral chroma the choice of colour matrix does not affect the expected greys.
    HEIC::PacketPointer Encode(HEIC::EncoderSettings const& settings, AVColorRange range, char const** error,
                               int outputWidth = 0, int outputHeight = 0,
                               HEIC::AlphaPlane const* alpha = nullptr) const {
        return HEIC::EncodePicture(settings.encoderName, settings.quality, width, height, y.data(), u.data(),
                                   v.data(), lumaStride, chromaStride, settings.compressionLevel,
                                   settings.pixelFormat, outputWidth, outputHeight, range, AVCOL_SPC_BT470BG,
                                   error, alpha);
    }

    int width;
    int height;
    int lumaStride;
    int chromaStride;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;
};

HEIC::FramePointer Decode(AVPacket const* packet, AVCodecID codec) {
    return NoisyFrames::DecodeBytes(std::vector<std::uint8_t>(packet->data, packet->data + packet->size),
                                    codec);
}

// Only for formats that have settings: the optional is dereferenced without a check.
HEIC::EncoderSettings Settings(ImageFormat format, std::uint32_t quality, bool alpha = false) {
    return *HEIC::ImageEncoderSettings(Params(format, quality), alpha);
}

// Black and white of either range become black and white of the output: the samples are read with the
// range they were decoded with, never stretched a second time.
struct RangeCase {
    AVColorRange range;
    std::uint8_t luma;
    int expected;
};

// Limited range maps 16 to 0 and 235 to 255, so 126 becomes (126 - 16) * 255 / 219, about 128.
// Full-range samples keep their value. Were the expansion left out, 16 and 235 would miss the
// expected ends by far more than the tolerance of 2.
RangeCase const RangeCases[] = {{AVCOL_RANGE_MPEG, 16, 0},    {AVCOL_RANGE_MPEG, 235, 255},
                                {AVCOL_RANGE_JPEG, 0, 0},     {AVCOL_RANGE_JPEG, 255, 255},
                                {AVCOL_RANGE_MPEG, 126, 128}, {AVCOL_RANGE_JPEG, 128, 128}};

TEST(EncodePicture, PngPixelsFollowTheSourceRange) {
    for (RangeCase const& c : RangeCases) {
        Picture const picture(40, 30, c.luma);
        char const* error = nullptr;
        HEIC::PacketPointer const packet = picture.Encode(Settings(ImageFormat::PNG, 100), c.range, &error);
        ASSERT_TRUE(packet) << (error ? error : "no data");
        HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_PNG);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->format, AV_PIX_FMT_RGB24);
        EXPECT_EQ(frame->width, 40);
        EXPECT_EQ(frame->height, 30);
        for (int channel = 0; channel < 3; ++channel) {
            // The pixel at column 20, row 15, near the middle; rows are stepped by linesize
            // because it may include padding, and each pixel takes 3 bytes.
            EXPECT_NEAR(frame->data[0][15 * frame->linesize[0] + 20 * 3 + channel], c.expected, 2)
                << "luma " << int{c.luma} << (c.range == AVCOL_RANGE_JPEG ? " full" : " limited");
        }
    }
}

// JPEG stores full-range samples: a limited-range picture is expanded once, a full-range one kept.
TEST(EncodePicture, JpegSamplesAreFullRange) {
    for (RangeCase const& c : RangeCases) {
        Picture const picture(40, 30, c.luma);
        char const* error = nullptr;
        HEIC::PacketPointer const packet = picture.Encode(Settings(ImageFormat::JPEG, 100), c.range, &error);
        ASSERT_TRUE(packet) << (error ? error : "no data");
        HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_MJPEG);
        ASSERT_TRUE(frame);
        // The full-range 4:2:0 format, so the first plane can be compared directly as luma,
        // without a colour conversion.
        EXPECT_EQ(frame->format, AV_PIX_FMT_YUVJ420P);
        EXPECT_NEAR(frame->data[0][15 * frame->linesize[0] + 20], c.expected, 2)
            << "luma " << int{c.luma} << (c.range == AVCOL_RANGE_JPEG ? " full" : " limited");
    }
}

TEST(EncodePicture, ScalesToTheOutputSize) {
    Picture const picture(64, 48, 100);
    char const* error = nullptr;
    HEIC::PacketPointer const packet =
        picture.Encode(Settings(ImageFormat::JPEG, 70), AVCOL_RANGE_JPEG, &error, 32, 24);
    ASSERT_TRUE(packet);
    // Guards the two byte reads below, which look for the marker that starts every JPEG.
    ASSERT_GE(packet->size, 4);
    EXPECT_EQ(packet->data[0], 0xFF);
    EXPECT_EQ(packet->data[1], 0xD8);
    HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_MJPEG);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 24);
}

TEST(EncodePicture, PngOfQuality50HasAPalette) {
    Picture const picture(16, 16, 200);
    char const* error = nullptr;
    HEIC::PacketPointer const packet =
        picture.Encode(Settings(ImageFormat::PNG, 50), AVCOL_RANGE_JPEG, &error);
    ASSERT_TRUE(packet);
    HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_PNG);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format, AV_PIX_FMT_PAL8);
    // A palette frame keeps indices in its first plane and 32-bit ARGB entries in its second; this
    // looks up the colour of the top left pixel.
    std::uint32_t const colour = reinterpret_cast<std::uint32_t const*>(frame->data[1])[frame->data[0][0]];
    // Green is in bits 8 to 15. The palette need not hold a grey of exactly 200, hence the wide
    // tolerance.
    EXPECT_NEAR(static_cast<int>(colour >> 8 & 0xFF), 200, 40);
    EXPECT_EQ(colour >> 24, 0xFFu);
}

// An alpha plane of a picture: column x of every row has alpha alphaOf(x).
struct Alpha {
    // A plain function pointer is enough for Ramp and for lambdas that capture nothing. The plane
    // shares the picture's luma stride, and the bytes past the width stay 0 from the resize.
    Alpha(Picture const& picture, unsigned (*alphaOf)(int x)) : stride(picture.lumaStride) {
        plane.resize(static_cast<std::size_t>(stride * picture.height));
        for (int row = 0; row < picture.height; ++row) {
            for (int x = 0; x < picture.width; ++x) {
                plane[static_cast<std::size_t>(row * stride + x)] = static_cast<std::uint8_t>(alphaOf(x));
            }
        }
    }
    HEIC::AlphaPlane Plane(bool premultiplied) const { return {plane.data(), stride, premultiplied}; }

    int stride;
    std::vector<std::uint8_t> plane;
};

// Runs from 0 at column 0 to 255 at column 39, the last of a picture 40 wide; column 20 gives 5100
// / 39 = 130. A wider picture would exceed 255 and wrap when stored as a byte.
unsigned Ramp(int x) {
    return static_cast<unsigned>(x * 255 / 39);
}

// Qualities 0 and 50 would give a palette without alpha, so they show that alpha takes precedence
// over the quality. JPEG's pixel format stays unset with alpha too.
TEST(ImageEncoderSettings, PngWithAlphaIsRgbaAtEveryQuality) {
    for (std::uint32_t quality : {0u, 50u, 51u, 100u}) {
        EXPECT_EQ(HEIC::ImageEncoderSettings(Params(ImageFormat::PNG, quality), true)->pixelFormat,
                  AV_PIX_FMT_RGBA);
    }
    EXPECT_EQ(HEIC::ImageEncoderSettings(Params(ImageFormat::JPEG, 90), true)->pixelFormat, -1);
}

// A PNG keeps the alpha plane as it is, also when scaled; premultiplied colour is divided by its alpha.
TEST(EncodePicture, PngKeepsTheAlphaPlane) {
    struct {
        bool premultiplied;
        std::uint8_t luma;
        int outputWidth;
    } const cases[] = {{false, 200, 0}, {false, 200, 20}, {true, 100, 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.premultiplied ? "premultiplied" : c.outputWidth ? "scaled" : "straight");
        Picture const picture(40, 30, c.luma);
        Alpha const alpha(picture, Ramp);
        HEIC::AlphaPlane const plane = alpha.Plane(c.premultiplied);
        char const* error = nullptr;
        // The height follows the 4:3 shape: a width of 20 gives 15, while 0 stays 0 and keeps the
        // original size.
        HEIC::PacketPointer const packet =
            picture.Encode(Settings(ImageFormat::PNG, 100, true), AVCOL_RANGE_JPEG, &error, c.outputWidth,
                           c.outputWidth * 3 / 4, &plane);
        ASSERT_TRUE(packet) << (error ? error : "no data");
        HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_PNG);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->format, AV_PIX_FMT_RGBA);
        int const scale = c.outputWidth ? 2 : 1;
        EXPECT_EQ(frame->width, 40 / scale);
        // Every third column is enough to follow the ramp, and row 5 exists in both the 30-row and
        // the 15-row output.
        for (int x = 0; x < frame->width; x += 3) {
            std::uint8_t const* pixel = frame->data[0] + 5 * frame->linesize[0] + 4 * x;
            // Unscaled alpha must match exactly. When halved, output column x is compared with
            // source column 2x, but scaling blends neighbours that differ by 6 or 7 levels, hence
            // the tolerance of 8.
            EXPECT_NEAR(pixel[3], Ramp(x * scale), scale == 1 ? 0 : 8) << "column " << x;
            // Colour 100 over alpha 100 already gives 255, so a smaller alpha would only test
            // clipping. Column 30 has alpha 196 and expects 100 * 255 / 196 = 130.
            if (c.premultiplied && pixel[3] >= 100) {
                EXPECT_NEAR(pixel[0], std::min(255, 100 * 255 / pixel[3]), 3) << "column " << x;
            } else if (!c.premultiplied) {
                EXPECT_NEAR(pixel[0], c.luma, 2) << "column " << x;
            }
        }
    }
}

// A JPEG has no alpha: the picture is laid over white, so a transparent pixel comes out white.
TEST(EncodePicture, JpegComposesOverWhite) {
    Picture const picture(40, 30, 0);
    // Over white, a black pixel comes out as 255 minus its alpha: 255, 127 and 0 for the three
    // bands. The steps at columns 16 and 24 fall on the edges of JPEG's 8 x 8 luma blocks, so no
    // block mixes two bands, and the columns read below lie inside them.
    Alpha const alpha(picture, [](int x) { return x < 16 ? 0u : x < 24 ? 128u : 255u; });
    HEIC::AlphaPlane const plane = alpha.Plane(false);
    char const* error = nullptr;
    HEIC::PacketPointer const packet =
        picture.Encode(Settings(ImageFormat::JPEG, 100), AVCOL_RANGE_JPEG, &error, 0, 0, &plane);
    ASSERT_TRUE(packet) << (error ? error : "no data");
    HEIC::FramePointer const frame = Decode(packet.get(), AV_CODEC_ID_MJPEG);
    ASSERT_TRUE(frame);
    std::uint8_t const* row = frame->data[0] + 15 * frame->linesize[0];
    EXPECT_NEAR(row[4], 255, 3) << "transparent";
    EXPECT_NEAR(row[20], 128, 4) << "half transparent";
    EXPECT_NEAR(row[34], 0, 3) << "opaque";
}

TEST(EncodePicture, ReportsTheFailureText) {
    Picture const picture(16, 16, 100);
    HEIC::EncoderSettings unknown = Settings(ImageFormat::PNG, 100);
    unknown.encoderName = "no-such-encoder";
    HEIC::EncoderSettings unsupported = Settings(ImageFormat::PNG, 100);
    // The encoder exists but takes no YUV input, so this case gets past the lookup and fails at
    // opening, whereas the unknown name fails at the lookup.
    unsupported.pixelFormat = AV_PIX_FMT_YUV420P;
    // Keeps FFmpeg's own messages about these expected failures out of the test output; the level
    // holds for the whole process and is not restored.
    av_log_set_level(AV_LOG_QUIET);
    for (auto const& [settings, message] : {std::pair{unknown, "Necessary encoder not found\n"},
                                            std::pair{unsupported, "Failed to open encoder\n"}}) {
        // Reset for each case, so that the text of the first failure cannot pass for that of the
        // second.
        char const* error = nullptr;
        EXPECT_FALSE(picture.Encode(settings, AVCOL_RANGE_JPEG, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, message);
    }
    // A caller that does not want the text may pass null and still gets an empty packet.
    EXPECT_FALSE(picture.Encode(unknown, AVCOL_RANGE_JPEG, nullptr));
}

} // namespace
