/*
 * Checks PictureConversion and the PNG writer in two ways. Compare and the PNG test feed output
 * rows to ColourReference::AgreementSum, which is built from the source frame and yields the
 * largest error and, for Compare's callers, the bias. RowsInBands gathers the output bytes
 * instead, so that conversions with different band heights can be compared exactly; it relies on
 * bands arriving from top to bottom. In both, the sink's return value decides whether the
 * conversion goes on.
 */
#include "ffmpeg/PictureConversion.hpp"

#include "ColourReference.hpp"
#include "NoisyFrames.hpp"
#include "imageoutput/PngBandWriter.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using HEIC::FramePointer;

struct ColourCase {
    AVColorSpace matrix;
    AVColorRange range;
    AVPixelFormat format;
};

std::string CaseName(testing::TestParamInfo<ColourCase> const& info) {
    std::string name = std::string(av_color_space_name(info.param.matrix)) + "_" +
                       (info.param.range == AVCOL_RANGE_JPEG ? "full" : "limited") + "_" +
                       av_get_pix_fmt_name(info.param.format);
    // googletest takes only letters, digits and underscores in a name. The cast is needed because
    // std::isalnum is undefined for negative char values.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// A frame of random samples within the range, with the chroma sited as HEVC streams site it by default.
FramePointer RandomFrame(ColourCase const& colour, int width, int height) {
    FramePointer frame(av_frame_alloc());
    frame->format = colour.format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = colour.matrix;
    frame->color_range = colour.range;
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 64), 0);
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(colour.format);
    int const depth = layout->comp[0].depth;
    // The limits are 8-bit values scaled to the depth: at 10 bits scale is 4, so limited luma runs
    // from 64 to 940 and limited chroma up to 960, while full range is 0 to 1023.
    int const scale = 1 << (depth - 8);
    bool const full = colour.range == AVCOL_RANGE_JPEG;
    std::mt19937 random(static_cast<unsigned>(colour.format * 31 + colour.matrix * 7 + colour.range));
    for (int plane = 0; plane < 3; ++plane) {
        int const low = full ? 0 : 16 * scale;
        int const high = full ? (1 << depth) - 1 : (plane == 0 ? 235 : 240) * scale;
        std::uniform_int_distribution<int> sample(low, high);
        // Negating before and after the shift rounds up, so an odd side keeps its last chroma
        // sample: 41 rows with a shift of 1 give 21.
        int const rows = plane == 0 ? height : -((-height) >> layout->log2_chroma_h);
        int const columns = plane == 0 ? width : -((-width) >> layout->log2_chroma_w);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                int const value = sample(random);
                // linesize counts bytes, so the row offset is added before the pointer is cast to
                // 16-bit samples.
                std::uint8_t* at =
                    frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
                if (depth == 8) {
                    at[x] = static_cast<std::uint8_t>(value);
                } else {
                    reinterpret_cast<std::uint16_t*>(at)[x] = static_cast<std::uint16_t>(value);
                }
            }
        }
    }
    return frame;
}

// The converted picture against the reference, in levels of the output's depth.
ColourReference::Agreement Compare(AVFrame const& source, AVPixelFormat target) {
    // Wide output has 16 bits a channel, so an error of one level is 1/65535 of the range there
    // and 1/255 otherwise.
    bool const wide = target == AV_PIX_FMT_RGB48BE;
    HEIC::PictureConversion conversion(source, {}, source.width, source.height, target);
    ColourReference::AgreementSum sum(source, wide ? 65535 : 255);
    bool const converted = conversion.ConvertInBands(8, false, [&](AVFrame& band, int firstRow) {
        // Rows are counted from the top of the band; firstRow turns them into picture rows,
        // without which AddRow would compare with the wrong part of the source.
        for (int row = 0; row < band.height; ++row) {
            sum.AddRow(band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0], firstRow + row,
                       band.width, 3, wide);
        }
        return true;
    });
    EXPECT_TRUE(converted);
    return sum.Result();
}

class ColourConversionTests : public testing::TestWithParam<ColourCase> {};

// Every output sample is the reference rounded to nearest: no sample off by more than half a level (and a
// little for float arithmetic), no bias on any channel.
TEST_P(ColourConversionTests, MatchesTheFloatReference) {
    FramePointer const frame = RandomFrame(GetParam(), 46, 30);
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(GetParam().format);
    // Deeper sources go to 16-bit output, where the half-level limit is far stricter than for
    // RGB24.
    AVPixelFormat const target = layout->comp[0].depth > 8 ? AV_PIX_FMT_RGB48BE : AV_PIX_FMT_RGB24;
    ColourReference::Agreement const errors = Compare(*frame, target);
    EXPECT_LE(errors.largest, 0.52);
    for (double const bias : errors.bias) {
        EXPECT_LT(std::abs(bias), 0.05);
    }
}

// Three matrices, two ranges and seven layouts give 42 cases.
std::vector<ColourCase> AllCases() {
    std::vector<ColourCase> cases;
    for (AVColorSpace matrix : {AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT709, AVCOL_SPC_BT2020_NCL}) {
        for (AVColorRange range : {AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG}) {
            for (AVPixelFormat format :
                 {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P10LE,
                  AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P12LE}) {
                cases.push_back({matrix, range, format});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Matrices, ColourConversionTests, testing::ValuesIn(AllCases()), CaseName);

// The picture converted to the size and target, its rows in order, bandRows rows a band.
std::vector<std::uint8_t> RowsInBands(AVFrame const& frame, int width, int height, AVPixelFormat target,
                                      int bandRows) {
    std::vector<std::uint8_t> pixels;
    HEIC::PictureConversion conversion(frame, {}, width, height, target);
    // Only the bytes that hold pixels are gathered. linesize may include padding, which could make
    // equal pictures compare unequal.
    int const rowBytes = av_image_get_linesize(target, width, 0);
    conversion.ConvertInBands(bandRows, false, [&pixels, rowBytes](AVFrame& band, int) {
        for (int row = 0; row < band.height; ++row) {
            std::uint8_t const* line = band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
            pixels.insert(pixels.end(), line, line + rowBytes);
        }
        return true;
    });
    return pixels;
}

struct BandedCase {
    char const* name;
    int sourceWidth, sourceHeight, width, height;
    AVPixelFormat target;
};

class BandedConversionTests : public testing::TestWithParam<BandedCase> {};

// Bands of any height give the rows the conversion of the whole picture gives, also when it is scaled, and
// also for pictures so wide that zimg converts them a tile of columns at a time, each tile down the whole
// picture.
TEST_P(BandedConversionTests, BandsAreRowsOfTheWholeConversion) {
    BandedCase const& c = GetParam();
    FramePointer const frame =
        NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, c.sourceWidth, c.sourceHeight, AVCOL_RANGE_MPEG);
    // A band as high as the picture converts it in one piece and serves as the expected result.
    std::vector<std::uint8_t> const whole = RowsInBands(*frame, c.width, c.height, c.target, c.height);
    // The size is checked first, so that two empty results cannot pass as equal.
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(av_image_get_linesize(c.target, c.width, 0)) * c.height);
    // Seven divides none of the tested heights: 30 rows make four bands of 7 and one of 2, so a
    // short last band is covered too.
    for (int rows : {1, 7, 16}) {
        EXPECT_EQ(RowsInBands(*frame, c.width, c.height, c.target, rows), whole) << rows << " rows a band";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BandedConversionTests,
    testing::Values(BandedCase{"Scaled", 64, 48, 40, 30, AV_PIX_FMT_RGB24},
                    BandedCase{"WiderThanTiles", 65000, 24, 65000, 24, AV_PIX_FMT_RGB24},
                    BandedCase{"WiderThanTilesDeep", 65000, 24, 65000, 24, AV_PIX_FMT_RGB48BE},
                    BandedCase{"WiderThanTilesPacked", 65000, 24, 65000, 24, AV_PIX_FMT_BGR8},
                    BandedCase{"ScaledWiderThanTiles", 65000, 40, 60000, 30, AV_PIX_FMT_RGB24}),
    [](testing::TestParamInfo<BandedCase> const& info) { return info.param.name; });

// A sink that refuses a band stops the conversion: no later band arrives.
TEST(PictureConversionTests, StopsWhenTheSinkRefuses) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 32, 32, AVCOL_RANGE_MPEG);
    HEIC::PictureConversion conversion(*frame, {}, 32, 32, AV_PIX_FMT_RGB24);
    int bands = 0;
    // 32 rows in bands of 8 would make four bands. The sink accepts the first and refuses the
    // second, so the call returns false with the count at 2.
    EXPECT_FALSE(conversion.ConvertInBands(8, false, [&bands](AVFrame&, int) { return ++bands < 2; }));
    EXPECT_EQ(bands, 2);
}

// An odd-sized 4:2:0 picture converts whole, to odd-sized JPEG samples too.
TEST(PictureConversionTests, ConvertsOddSizes) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 29, 15, AVCOL_RANGE_JPEG);
    // The conversion is a temporary and is gone after this line, so the frame it returns must stay
    // valid without it.
    FramePointer const jpeg = HEIC::PictureConversion(*frame, {}, 29, 15, AV_PIX_FMT_YUV420P).ConvertWhole();
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 29);
    EXPECT_EQ(jpeg->color_range, AVCOL_RANGE_JPEG);
    ColourReference::Agreement const errors = Compare(*frame, AV_PIX_FMT_RGB24);
    EXPECT_LE(errors.largest, 0.52);
}

// stored is the pixel format that the PNG is written in and that the decoder must report back.
struct DeepPngCase {
    AVPixelFormat source;
    AVPixelFormat stored;
    bool alpha;
};

class DeepPngTests : public testing::TestWithParam<DeepPngCase> {};

// 10- and 12-bit pictures become 16-bit PNGs whose values equal the reference within one 16-bit level (the
// rounding), with alpha as RGBA64 and a neutral-chroma (monochrome) picture as grey 16.
TEST_P(DeepPngTests, SixteenBitPngHoldsTheReference) {
    DeepPngCase const& c = GetParam();
    bool const grey = c.stored == AV_PIX_FMT_GRAY16BE;
    FramePointer const frame = RandomFrame({AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, c.source}, 37, 41);
    // Neutral chroma is the middle of the range, 1 << 11 = 2048 at 12 bits. Whole rows are filled,
    // padding included, and halving the height fits because the grey case is 4:2:0: 41 rows have
    // 21 chroma rows.
    if (grey) {
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < (frame->height + 1) / 2; ++y) {
                auto* row = reinterpret_cast<std::uint16_t*>(frame->data[plane] + y * frame->linesize[plane]);
                std::fill_n(row, frame->linesize[plane] / 2,
                            1u << (av_pix_fmt_desc_get(c.source)->comp[0].depth - 1));
            }
        }
    }
    // One alpha byte a pixel, fully opaque, in rows of 64 bytes for a picture 37 wide; the stride
    // is passed along with the pointer.
    std::vector<std::uint8_t> alpha(64 * 41, 0xFF);
    std::vector<std::uint8_t> png;
    HEIC::WritePngInBands(*frame, {c.alpha ? alpha.data() : nullptr, 64}, false, {c.stored, 3, 37, 41}, {},
                          [&png](std::span<std::uint8_t const> bytes) {
                              png.insert(png.end(), bytes.begin(), bytes.end());
                              return true;
                          });
    // The bit depth is byte 24 of a PNG: 8 signature bytes, 4 for the chunk length, 4 for its type
    // and 4 each for width and height come before it. ASSERT stops the test before a short result
    // is indexed.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 16) << "IHDR bit depth";
    FramePointer const decoded = NoisyFrames::DecodeBytes(png, AV_CODEC_ID_PNG);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->format, c.stored);
    ColourReference::AgreementSum sum(*frame, 65535);
    int const channels = grey ? 1 : c.alpha ? 4 : 3;
    for (int y = 0; y < decoded->height; ++y) {
        std::uint8_t const* row = decoded->data[0] + static_cast<std::ptrdiff_t>(y) * decoded->linesize[0];
        // A grey sample is two bytes. It is repeated as R, G and B, since neutral chroma makes the
        // three reference channels equal, and the row can then be added like one of RGB48BE.
        if (grey) {
            std::vector<std::uint8_t> rgb;
            for (int x = 0; x < decoded->width; ++x) {
                rgb.insert(rgb.end(), {row[2 * x], row[2 * x + 1], row[2 * x], row[2 * x + 1], row[2 * x],
                                       row[2 * x + 1]});
            }
            sum.AddRow(rgb.data(), y, decoded->width, 3, true);
        } else {
            sum.AddRow(row, y, decoded->width, channels, true);
        }
    }
    EXPECT_LE(sum.Result().largest, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepPngTests,
                         testing::Values(DeepPngCase{AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_RGB48BE, false},
                                         DeepPngCase{AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_RGB48BE, false},
                                         DeepPngCase{AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_RGBA64BE, true},
                                         DeepPngCase{AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_GRAY16BE, false}));

// Writes and the constructor have to agree on NV12, and the error comes from the constructor,
// before a band could be asked for. The frame is plain YUV420P and no alpha is passed, so RGBA
// fails as well.
TEST(PictureConversionTests, RefusesFormatsItDoesNotWrite) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 16, 16, AVCOL_RANGE_MPEG);
    EXPECT_FALSE(HEIC::PictureConversion::Writes(AV_PIX_FMT_NV12));
    EXPECT_THROW(HEIC::PictureConversion(*frame, {}, 16, 16, AV_PIX_FMT_NV12), std::runtime_error);
    // RGBA needs an alpha plane.
    EXPECT_THROW(HEIC::PictureConversion(*frame, {}, 16, 16, AV_PIX_FMT_RGBA), std::runtime_error);
}

} // namespace
