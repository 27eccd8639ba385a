#include "ffmpeg/PictureConversion.hpp"

#include "NoisyFrames.hpp"

extern "C" {
#include <libavutil/csp.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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
    int const scale = 1 << (depth - 8);
    bool const full = colour.range == AVCOL_RANGE_JPEG;
    std::mt19937 random(static_cast<unsigned>(colour.format * 31 + colour.matrix * 7 + colour.range));
    for (int plane = 0; plane < 3; ++plane) {
        int const low = full ? 0 : 16 * scale;
        int const high = full ? (1 << depth) - 1 : (plane == 0 ? 235 : 240) * scale;
        std::uniform_int_distribution<int> sample(low, high);
        int const rows = plane == 0 ? height : -((-height) >> layout->log2_chroma_h);
        int const columns = plane == 0 ? width : -((-width) >> layout->log2_chroma_w);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                int const value = sample(random);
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

double SampleAt(AVFrame const& frame, int plane, int x, int y) {
    std::uint8_t const* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return layout->comp[0].depth == 8 ? row[x] : reinterpret_cast<std::uint16_t const*>(row)[x];
}

// Linear interpolation of a chroma plane at chroma coordinates (u, v), the edges repeated.
double Interpolate(AVFrame const& frame, int plane, double u, double v, int columns, int rows) {
    auto const at = [&](int x, int y) {
        return SampleAt(frame, plane, std::clamp(x, 0, columns - 1), std::clamp(y, 0, rows - 1));
    };
    int const x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    double const fx = u - x0, fy = v - y0;
    double const top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    double const bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// The float reference: chroma interpolated from where it sits (left of its block across, centred down), the
// range undone and the matrix applied, in [0, 1].
std::array<double, 3> ReferenceRGB(AVFrame const& frame, int x, int y) {
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    int const depth = layout->comp[0].depth, shiftX = layout->log2_chroma_w, shiftY = layout->log2_chroma_h;
    double const scale = 1 << (depth - 8), largest = (1 << depth) - 1;
    int const columns = -((-frame.width) >> shiftX), rows = -((-frame.height) >> shiftY);
    double const u = static_cast<double>(x) / (1 << shiftX);
    double const v = shiftY ? (y - 0.5) / 2 : y;
    double luma = SampleAt(frame, 0, x, y);
    double cb = Interpolate(frame, 1, u, v, columns, rows), cr = Interpolate(frame, 2, u, v, columns, rows);
    if (frame.color_range == AVCOL_RANGE_JPEG) {
        luma /= largest;
        cb = (cb - 128 * scale) / largest;
        cr = (cr - 128 * scale) / largest;
    } else {
        luma = (luma - 16 * scale) / (219 * scale);
        cb = (cb - 128 * scale) / (224 * scale);
        cr = (cr - 128 * scale) / (224 * scale);
    }
    AVLumaCoefficients const* weights = av_csp_luma_coeffs_from_avcsp(frame.colorspace);
    double const kr = av_q2d(weights->cr), kb = av_q2d(weights->cb), kg = 1 - kr - kb;
    double const r = luma + 2 * (1 - kr) * cr, b = luma + 2 * (1 - kb) * cb;
    double const g = (luma - kr * r - kb * b) / kg;
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

struct Errors {
    double bias[3] = {};
    double largest = 0;
};

// The converted picture against the reference, in levels of the output's depth.
Errors Compare(AVFrame const& source, AVPixelFormat target) {
    bool const wide = target == AV_PIX_FMT_RGB48BE;
    double const top = wide ? 65535 : 255;
    HEIC::PictureConversion conversion(source, {}, source.width, source.height, target);
    Errors errors;
    double sums[3] = {};
    bool const converted = conversion.ConvertInBands(8, false, [&](AVFrame& band, int firstRow) {
        for (int row = 0; row < band.height; ++row) {
            std::uint8_t const* line = band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
            for (int x = 0; x < band.width; ++x) {
                std::array<double, 3> const expected = ReferenceRGB(source, x, firstRow + row);
                for (int channel = 0; channel < 3; ++channel) {
                    double const value =
                        wide ? (line[6 * x + 2 * channel] << 8 | line[6 * x + 2 * channel + 1])
                             : line[3 * x + channel];
                    double const error = value - expected[channel] * top;
                    sums[channel] += error;
                    errors.largest = std::max(errors.largest, std::abs(error));
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(converted);
    for (int channel = 0; channel < 3; ++channel) {
        errors.bias[channel] = sums[channel] / (source.width * source.height);
    }
    return errors;
}

class ColourConversionTests : public testing::TestWithParam<ColourCase> {};

// Every output sample is the reference rounded to nearest: no sample off by more than half a level (and a
// little for float arithmetic), no bias on any channel.
TEST_P(ColourConversionTests, MatchesTheFloatReference) {
    FramePointer const frame = RandomFrame(GetParam(), 46, 30);
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(GetParam().format);
    AVPixelFormat const target = layout->comp[0].depth > 8 ? AV_PIX_FMT_RGB48BE : AV_PIX_FMT_RGB24;
    Errors const errors = Compare(*frame, target);
    EXPECT_LE(errors.largest, 0.52);
    for (double const bias : errors.bias) {
        EXPECT_LT(std::abs(bias), 0.05);
    }
}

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

// Bands of any height give the rows the conversion of the whole picture gives, also when it is scaled.
TEST(PictureConversionTests, BandsAreRowsOfTheWholeConversion) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_MPEG);
    auto const convert = [&frame](int bandRows) {
        std::vector<std::uint8_t> pixels;
        HEIC::PictureConversion conversion(*frame, {}, 40, 30, AV_PIX_FMT_RGB24);
        conversion.ConvertInBands(bandRows, false, [&pixels](AVFrame& band, int) {
            for (int row = 0; row < band.height; ++row) {
                std::uint8_t const* line = band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
                pixels.insert(pixels.end(), line, line + 3 * band.width);
            }
            return true;
        });
        return pixels;
    };
    std::vector<std::uint8_t> const whole = convert(30);
    ASSERT_EQ(whole.size(), 40u * 30u * 3u);
    for (int rows : {1, 7, 16}) {
        EXPECT_EQ(convert(rows), whole) << rows << " rows a band";
    }
}

// A sink that refuses a band stops the conversion: no later band arrives.
TEST(PictureConversionTests, StopsWhenTheSinkRefuses) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 32, 32, AVCOL_RANGE_MPEG);
    HEIC::PictureConversion conversion(*frame, {}, 32, 32, AV_PIX_FMT_RGB24);
    int bands = 0;
    EXPECT_FALSE(conversion.ConvertInBands(8, false, [&bands](AVFrame&, int) { return ++bands < 2; }));
    EXPECT_EQ(bands, 2);
}

// An odd-sized 4:2:0 picture converts whole, to odd-sized JPEG samples too.
TEST(PictureConversionTests, ConvertsOddSizes) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 29, 15, AVCOL_RANGE_JPEG);
    FramePointer const jpeg = HEIC::PictureConversion(*frame, {}, 29, 15, AV_PIX_FMT_YUV420P).ConvertWhole();
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 29);
    EXPECT_EQ(jpeg->color_range, AVCOL_RANGE_JPEG);
    Errors const errors = Compare(*frame, AV_PIX_FMT_RGB24);
    EXPECT_LE(errors.largest, 0.52);
}

TEST(PictureConversionTests, RefusesFormatsItDoesNotWrite) {
    FramePointer const frame = NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 16, 16, AVCOL_RANGE_MPEG);
    EXPECT_FALSE(HEIC::PictureConversion::Writes(AV_PIX_FMT_NV12));
    EXPECT_THROW(HEIC::PictureConversion(*frame, {}, 16, 16, AV_PIX_FMT_NV12), std::runtime_error);
    // RGBA needs an alpha plane.
    EXPECT_THROW(HEIC::PictureConversion(*frame, {}, 16, 16, AV_PIX_FMT_RGBA), std::runtime_error);
}

} // namespace
