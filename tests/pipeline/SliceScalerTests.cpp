/*
 * Checks that a picture converted slice by slice has the same bytes as one converted in a single
 * call. Each case makes one source frame, converts it whole with ConvertFrame, then gives a
 * SliceScaler the same source, size, format, range and matrix and walks down the target rows. One
 * slice frame is reused for the whole walk and compared with the matching rows of the full picture
 * after each step. A separate test covers a target format that the scaler's constructor refuses.
 */
#include "NoisyFrames.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "ffmpeg/SliceScaler.hpp"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using HEIC::FramePointer;

struct SliceCase {
    char const* name;
    AVPixelFormat source;
    int width, height;
    AVColorRange range;
    AVPixelFormat target;
    int targetWidth, targetHeight;
    // Height asked for, in target rows; the test rounds it up to the scaler's alignment, so odd
    // values are allowed here.
    int sliceRows;
};

class SliceScalerTests : public testing::TestWithParam<SliceCase> {};

// The slices, put together, are the picture that one conversion of the whole frame gives, byte for byte:
// the chroma rows and the scaling filter at every slice edge read the rows they read in the whole frame,
// and a palette picture's ordered dither keeps its phase.
TEST_P(SliceScalerTests, SlicesMakeTheWholeFrameConversion) {
    SliceCase const& c = GetParam();
    FramePointer const source = NoisyFrames::MakeNoisyFrame(c.source, c.width, c.height, c.range);
    AVColorSpace const matrix = c.target == AV_PIX_FMT_RGBA ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    FramePointer const whole =
        HEIC::ConvertFrame(source.get(), c.targetWidth, c.targetHeight, c.target, c.range, matrix);
    ASSERT_TRUE(whole);
    HEIC::SliceScaler scaler(*source, c.targetWidth, c.targetHeight, c.target, c.range, matrix);
    int const alignment = scaler.Alignment();
    // Rounding up keeps the start of each slice on a multiple of the alignment: with an alignment
    // of 2, 5 rows become 6 and 8 stay 8.
    int const rows = (c.sliceRows + alignment - 1) / alignment * alignment;
    FramePointer slice(av_frame_alloc());
    slice->format = c.target;
    slice->width = c.targetWidth;
    slice->height = rows;
    // The buffer is sized from the format, width and height set above, so these must come first.
    // The loop never sets a height above rows, so the one allocation serves each slice.
    ASSERT_EQ(av_frame_get_buffer(slice.get(), 0), 0);
    // Bytes of pixels in a row without padding, 189 for 63 RGB24 pixels. Line sizes can be larger
    // and differ between the two frames, so padding must stay out of the comparison. Plane 0 is
    // enough because the targets listed below are packed formats.
    int const rowBytes = av_image_get_linesize(c.target, c.targetWidth, 0);
    for (int first = 0; first < c.targetHeight; first += rows) {
        // The last slice takes what is left: 47 rows in slices of 6 end with 5 rows starting at
        // row 42.
        slice->height = std::min(rows, c.targetHeight - first);
        ASSERT_TRUE(scaler.Convert(first, *slice)) << "slice at row " << first;
        for (int row = 0; row < slice->height; ++row) {
            std::uint8_t const* expected = whole->data[0] + (first + row) * whole->linesize[0];
            std::uint8_t const* actual = slice->data[0] + row * slice->linesize[0];
            ASSERT_TRUE(std::equal(actual, actual + rowBytes, expected)) << "row " << first + row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SliceScalerTests,
    testing::Values(
        SliceCase{"EvenRgb", AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24, 64, 48, 8},
        SliceCase{"OddRgbLimited", AV_PIX_FMT_YUV420P, 63, 47, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGB24, 63, 47, 5},
        SliceCase{"OddSlicesOfAnEvenPicture", AV_PIX_FMT_YUV420P, 50, 40, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24,
                  50, 40, 3},
        SliceCase{"ScaledDown", AV_PIX_FMT_YUV420P, 97, 75, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24, 41, 31, 4},
        SliceCase{"ScaledDownFromEven", AV_PIX_FMT_YUV420P, 128, 96, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGB24, 64,
                  48, 7},
        SliceCase{"DitheredPalette", AV_PIX_FMT_YUV420P, 61, 53, AVCOL_RANGE_JPEG, AV_PIX_FMT_BGR8, 61, 53,
                  6},
        SliceCase{"DitheredPaletteEven", AV_PIX_FMT_YUV420P, 64, 64, AVCOL_RANGE_JPEG, AV_PIX_FMT_BGR8, 64,
                  64, 3},
        SliceCase{"Alpha", AV_PIX_FMT_YUVA420P, 45, 39, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGBA, 45, 39, 4},
        SliceCase{"AlphaEven", AV_PIX_FMT_YUVA420P, 48, 40, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGBA, 48, 40, 6},
        SliceCase{"AlphaScaled", AV_PIX_FMT_YUVA420P, 90, 70, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGBA, 30, 23, 4}),
    [](testing::TestParamInfo<SliceCase> const& info) { return info.param.name; });

// The refusal comes from the constructor, before a slice is asked for: swscale can read PAL8 but
// does not write it.
TEST(SliceScalerTests, RefusesAConversionSwscaleCannotMake) {
    FramePointer const source = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 16, 16, AVCOL_RANGE_JPEG);
    EXPECT_THROW(HEIC::SliceScaler(*source, 16, 16, AV_PIX_FMT_PAL8, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB),
                 std::runtime_error);
}

} // namespace
