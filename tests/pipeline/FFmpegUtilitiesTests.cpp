/*
 * Checks the text built for FFmpeg error codes and the conversion of frames between pixel formats,
 * sizes and sample ranges. The conversion tests share one synthetic source, a frame split into two
 * luma levels, so that reading one sample from a half shows whether the range was kept, expanded
 * or squeezed. One overload of the conversion is given its target as separate values and the other
 * reads the size and colour from a codec context. Both are expected to answer unusable input with
 * an empty pointer.
 */
#include "ffmpeg/FFmpegUtilities.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using HEIC::ConvertFrame;
using HEIC::FFmpegErrorText;
using HEIC::FramePointer;

TEST(FFmpegErrorTextTests, JoinsPrefixMessageAndCode) {
    EXPECT_EQ(FFmpegErrorText("Error sending an AV packet", AVERROR(EINVAL)),
              "Error sending an AV packet: Invalid argument (-22)");
    // An empty prefix drops its separator too. AVERROR_EOF is a tag rather than a negated errno
    // value, so its number is formatted here instead of being spelled out.
    EXPECT_EQ(FFmpegErrorText("", AVERROR_EOF), "End of file (" + std::to_string(AVERROR_EOF) + ")");
}

// A 4:2:0 frame whose luma is `low` on the left half and `high` on the right half, grey chroma.
FramePointer MakeSplitFrame(AVPixelFormat format, AVColorRange range, int low, int high) {
    FramePointer frame(av_frame_alloc());
    frame->format = format;
    frame->width = 64;
    frame->height = 32;
    frame->color_range = range;
    frame->colorspace = AVCOL_SPC_BT709;
    // The format and both dimensions have to be set before this call, which sizes the planes from
    // them. Rows may be padded beyond the width, which is why the loops below step by linesize.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x < 32 ? low : high);
        }
    }
    // 4:2:0 halves the chroma in both directions, so each of these planes has 16 rows of 32
    // samples.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], frame->width / 2, 128);
        }
    }
    return frame;
}

// The low and high values are luma codes written to the source, the expected ones those read back.
// Expanding limited range maps 235 to (235 - 16) * 255 / 219 = 255 and 16 to 0.
struct RangeCase {
    char const* name;
    AVPixelFormat sourceFormat;
    AVColorRange sourceRange;
    int low, high;
    AVPixelFormat targetFormat;
    AVColorRange targetRange;
    int expectedLow, expectedHigh;
};

class ConvertFrameRangeTests : public testing::TestWithParam<RangeCase> {};

// The samples keep their meaning: full range is never stretched again, limited range stays limited
// unless the target is full range, where it is expanded once.
TEST_P(ConvertFrameRangeTests, KeepsTheSourceRange) {
    RangeCase const& c = GetParam();
    FramePointer source = MakeSplitFrame(c.sourceFormat, c.sourceRange, c.low, c.high);
    FramePointer converted =
        ConvertFrame(source.get(), 64, 32, c.targetFormat, c.targetRange, AVCOL_SPC_BT709);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format, c.targetFormat);
    EXPECT_EQ(converted->color_range, c.targetRange);
    // Columns 4 and 60 are far from the edge at column 32, so no filtering across it reaches the
    // values read. The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(converted->data[0][8 * converted->linesize[0] + 4], c.expectedLow, 1);
    EXPECT_NEAR(converted->data[0][8 * converted->linesize[0] + 60], c.expectedHigh, 1);
}

// FullAliasToFull names no source range, so full range has to be deduced from the YUVJ format. The
// case names become test names and must stay unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ConvertFrameRangeTests,
    testing::Values(RangeCase{"FullToFullAlias", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 0, 255,
                              AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 0, 255},
                    RangeCase{"FullAliasToFull", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 0, 255,
                              AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 0, 255},
                    RangeCase{"LimitedStaysLimited", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 16, 235,
                              AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, 16, 235},
                    RangeCase{"LimitedToFull", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 16, 235,
                              AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 0, 255}),
    [](testing::TestParamInfo<RangeCase> const& info) { return info.param.name; });

// The new context leaves range and matrix unspecified, so both have to come from the source. A
// black of 0 squeezed into limited range would read 16, well outside the tolerance of 1.
TEST(ConvertFrameTests, TakesSizeFormatAndMissingRangeFromTheContext) {
    FramePointer source = MakeSplitFrame(AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 0, 255);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(nullptr));
    context->width = 32;
    context->height = 16;
    FramePointer converted = ConvertFrame(source.get(), context.get(), AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width, 32);
    EXPECT_EQ(converted->height, 16);
    // The context names no range: the full range of the source is kept, not squeezed into 16..235.
    EXPECT_EQ(converted->color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(converted->colorspace, AVCOL_SPC_BT709);
    EXPECT_NEAR(converted->data[0][4 * converted->linesize[0] + 2], 0, 1);
}

TEST(ConvertFrameTests, EmptyTargetSizeGivesNoFrame) {
    FramePointer source = MakeSplitFrame(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 16, 235);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(nullptr));
    // The context's size was never set and is still 0 by 0.
    EXPECT_FALSE(ConvertFrame(source.get(), context.get(), AV_PIX_FMT_YUV420P));
    EXPECT_FALSE(ConvertFrame(nullptr, 64, 32, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709));
}

} // namespace
