#include "hdr/SdrSignalCoding.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using HEIC::SdrCoding;
using HEIC::SdrOutput;
using HEIC::SdrSignalCoding;
using Rgb = std::array<double, 3>;

double ExactSignal(SdrCoding coding, double light) {
    light = std::min(std::max(light, 0.0), 1.0);
    if (coding == SdrCoding::Gamma22) {
        return std::pow(light, 1.0 / 2.2);
    }
    return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

struct Codes {
    double luma, cb, cr;
};

// The exact 8-bit codes, before rounding, of a signal R'G'B' in BT.709.
Codes ExactCodes(Rgb const& signal, SdrOutput output) {
    double const luma = 0.2126 * signal[0] + 0.7152 * signal[1] + 0.0722 * signal[2];
    double const cb = (signal[2] - luma) / 1.8556;
    double const cr = (signal[0] - luma) / 1.5748;
    if (output == SdrOutput::LimitedRangeYUV) {
        return {16.0 + 219.0 * luma, 128.0 + 224.0 * cb, 128.0 + 224.0 * cr};
    }
    return {255.0 * luma, std::min(128.0 + 255.0 * cb, 255.0), std::min(128.0 + 255.0 * cr, 255.0)};
}

// A gbrpf32 frame whose every pixel is given by light(x, y), its rows padded beyond the width.
template <typename Light> HEIC::FramePointer LightFrame(int width, int height, Light const& light) {
    HEIC::FramePointer frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_GBRPF32LE;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 64), 0);
    EXPECT_GT(frame->linesize[0], width * int(sizeof(float)));
    for (int y = 0; y < height; ++y) {
        auto row = [&frame, y](int plane) {
            return reinterpret_cast<float*>(frame->data[plane] + y * frame->linesize[plane]);
        };
        for (int x = 0; x < width; ++x) {
            Rgb const rgb = light(x, y);
            row(2)[x] = float(rgb[0]);
            row(0)[x] = float(rgb[1]);
            row(1)[x] = float(rgb[2]);
        }
    }
    return frame;
}

// Through a tone mapping that leaves light up to SDR white as it is.
HEIC::FramePointer Coded(SdrSignalCoding const& coding, AVFrame* light) {
    HEIC::ToneMapping const unchanged(1.0);
    HEIC::FramePointer signal(av_frame_alloc());
    EXPECT_EQ(coding.Code(nullptr, unchanged, light, signal.get()), 0);
    return signal;
}

// Light at and around the edges of the table's steps (on every octave and within one), from black to SDR
// white and beyond.
std::vector<double> Lights() {
    std::vector<double> lights{0.0, 1e-12, 1e-9, 1e-6, 0.0031308, 0.018, 0.18, 0.5, 0.81, 0.999, 1.0, 1.5};
    for (int octave = 0; octave <= 32; ++octave) {
        for (double const step : {0.0, 1.0, 511.0, 1023.0}) {
            double const edge = std::ldexp(1.0 + step / 1024.0, -octave);
            lights.insert(lights.end(), {edge * (1.0 - 1e-6), edge, edge * (1.0 + 1e-6)});
        }
    }
    return lights;
}

class SdrSignalCodingTransfer : public testing::TestWithParam<SdrCoding> {};

// The table's error against the curve, in 8-bit codes of full range, where it is largest.
TEST_P(SdrSignalCodingTransfer, StaysWithinATenthOfACodeOfTheExactCurve) {
    SdrSignalCoding const coding(GetParam(), SdrOutput::FullRangeYUV, AVCHROMA_LOC_LEFT);
    double largest = 0.0;
    for (double const light : Lights()) {
        double const error = std::abs(coding.Signal(float(light)) - ExactSignal(GetParam(), light)) * 255.0;
        EXPECT_LT(error, 0.1) << light;
        largest = std::max(largest, error);
    }
    for (int step = 0; step <= 100000; ++step) {
        double const light = std::pow(step / 100000.0, 3.0);
        largest =
            std::max(largest, std::abs(coding.Signal(float(light)) - ExactSignal(GetParam(), light)) * 255.0);
    }
    EXPECT_LT(largest, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Codings, SdrSignalCodingTransfer,
                         testing::Values(SdrCoding::Gamma22, SdrCoding::SRGB));

struct FlatCase {
    SdrCoding coding;
    SdrOutput output;
    Rgb light;
};

class SdrSignalCodingFlat : public testing::TestWithParam<FlatCase> {};

// A flat picture of one colour, of odd size: every code within rounding of the exact one.
TEST_P(SdrSignalCodingFlat, CodesEveryPixelWithinRoundingOfTheExactCodes) {
    FlatCase const& flat = GetParam();
    SdrSignalCoding const coding(flat.coding, flat.output, AVCHROMA_LOC_LEFT);
    HEIC::FramePointer light = LightFrame(7, 5, [&flat](int, int) { return flat.light; });
    HEIC::FramePointer const signal = Coded(coding, light.get());
    ASSERT_EQ(signal->format,
              flat.output == SdrOutput::LimitedRangeYUV ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P);
    ASSERT_EQ(signal->width, 7);
    ASSERT_EQ(signal->height, 5);
    EXPECT_EQ(signal->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(signal->color_range,
              flat.output == SdrOutput::LimitedRangeYUV ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG);
    Rgb const exactSignal{ExactSignal(flat.coding, flat.light[0]), ExactSignal(flat.coding, flat.light[1]),
                          ExactSignal(flat.coding, flat.light[2])};
    Codes const exact = ExactCodes(exactSignal, flat.output);
    // Half a code for the rounding, a tenth for the table.
    double const tolerance = 0.6;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_NEAR(signal->data[0][y * signal->linesize[0] + x], exact.luma, tolerance) << x << "," << y;
        }
    }
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(signal->data[1][y * signal->linesize[1] + x], exact.cb, tolerance) << x << "," << y;
            EXPECT_NEAR(signal->data[2][y * signal->linesize[2] + x], exact.cr, tolerance) << x << "," << y;
        }
    }
}

std::vector<FlatCase> FlatCases() {
    std::vector<Rgb> const colours{{0.0, 0.0, 0.0},    {1.0, 1.0, 1.0},
                                   {0.18, 0.18, 0.18}, {0.5, 0.5, 0.5},
                                   {1.0, 0.0, 0.0},    {0.0, 1.0, 0.0},
                                   {0.0, 0.0, 1.0},    {0.8, 0.3, 0.05},
                                   {0.02, 0.1, 0.6},   {1.0 / 4096.0 / 4096.0, 0.0, 0.0}};
    std::vector<FlatCase> cases;
    for (SdrCoding const coding : {SdrCoding::Gamma22, SdrCoding::SRGB}) {
        for (SdrOutput const output : {SdrOutput::LimitedRangeYUV, SdrOutput::FullRangeYUV}) {
            for (Rgb const& colour : colours) {
                cases.push_back({coding, output, colour});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Colours, SdrSignalCodingFlat, testing::ValuesIn(FlatCases()));

// Out-of-range light, which the tone mapping should not leave but a NaN could, codes as black or white.
TEST(SdrSignalCoding, ClampsLightOutsideBlackAndWhite) {
    SdrSignalCoding const coding(SdrCoding::Gamma22, SdrOutput::FullRangeYUV, AVCHROMA_LOC_LEFT);
    EXPECT_EQ(coding.Signal(-0.5f), 0.0f);
    EXPECT_EQ(coding.Signal(std::nanf("")), 0.0f);
    EXPECT_EQ(coding.Signal(2.0f), 1.0f);
}

struct EdgeCase {
    AVChromaLocation siting;
    AVChromaLocation tagged;
    // The share of the red each chroma sample of the first row gets across the edge.
    std::array<double, 4> shares;
};

class SdrSignalCodingEdge : public testing::TestWithParam<EdgeCase> {};

// Left siting filters each chroma sample 1-2-1 around its own column, centred siting averages the two
// columns it sits between; the two rows of a pair are averaged.
TEST_P(SdrSignalCodingEdge, AveragesChromaAsTheSitingPlacesIt) {
    EdgeCase const& edge = GetParam();
    SdrSignalCoding const coding(SdrCoding::Gamma22, SdrOutput::FullRangeYUV, edge.siting);
    // Red in columns 0 to 2 of the first row and all of the second: an edge between columns 2 and 3.
    HEIC::FramePointer light = LightFrame(8, 2, [](int x, int y) {
        return x < 3 || y == 1 ? Rgb{0.25, 0.0, 0.0} : Rgb{0.0, 0.0, 0.0};
    });
    HEIC::FramePointer const signal = Coded(coding, light.get());
    EXPECT_EQ(signal->chroma_location, edge.tagged);
    double const redCr =
        ExactCodes({ExactSignal(SdrCoding::Gamma22, 0.25), 0.0, 0.0}, SdrOutput::FullRangeYUV).cr - 128.0;
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(signal->data[2][c], 128.0 + edge.shares[c] * redCr, 0.6) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sitings, SdrSignalCodingEdge,
    testing::Values(EdgeCase{AVCHROMA_LOC_LEFT, AVCHROMA_LOC_LEFT, {1.0, 0.875, 0.5, 0.5}},
                    EdgeCase{AVCHROMA_LOC_UNSPECIFIED, AVCHROMA_LOC_LEFT, {1.0, 0.875, 0.5, 0.5}},
                    EdgeCase{AVCHROMA_LOC_CENTER, AVCHROMA_LOC_CENTER, {1.0, 0.75, 0.5, 0.5}}));

struct RowEdgeCase {
    AVChromaLocation siting;
    AVChromaLocation tagged;
    int height;
    // The rows that are red.
    int firstRed, lastRed;
    // The share of the red each chroma row gets.
    std::vector<double> shares;
};

class SdrSignalCodingRowEdge : public testing::TestWithParam<RowEdgeCase> {};

// Top-left siting puts the chroma sample on the pair's upper row: it filters 1-2-1 around that row, the
// edge rows repeated; the other sitings average the pair. A horizontal edge then shows where each puts it.
TEST_P(SdrSignalCodingRowEdge, FiltersTheRowsAsTheSitingPlacesTheChroma) {
    RowEdgeCase const& edge = GetParam();
    SdrSignalCoding const coding(SdrCoding::Gamma22, SdrOutput::FullRangeYUV, edge.siting);
    HEIC::FramePointer light = LightFrame(4, edge.height, [&edge](int, int y) {
        return y >= edge.firstRed && y <= edge.lastRed ? Rgb{0.25, 0.0, 0.0} : Rgb{0.0, 0.0, 0.0};
    });
    HEIC::FramePointer const signal = Coded(coding, light.get());
    EXPECT_EQ(signal->chroma_location, edge.tagged);
    double const redCr =
        ExactCodes({ExactSignal(SdrCoding::Gamma22, 0.25), 0.0, 0.0}, SdrOutput::FullRangeYUV).cr - 128.0;
    for (std::size_t row = 0; row < edge.shares.size(); ++row) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(signal->data[2][std::ptrdiff_t(row) * signal->linesize[2] + c],
                        128.0 + edge.shares[row] * redCr, 0.6)
                << "row " << row << " column " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sitings, SdrSignalCodingRowEdge,
    testing::Values(RowEdgeCase{AVCHROMA_LOC_LEFT, AVCHROMA_LOC_LEFT, 6, 0, 2, {1.0, 0.5, 0.0}},
                    RowEdgeCase{AVCHROMA_LOC_CENTER, AVCHROMA_LOC_CENTER, 6, 0, 2, {1.0, 0.5, 0.0}},
                    RowEdgeCase{AVCHROMA_LOC_TOPLEFT, AVCHROMA_LOC_TOPLEFT, 6, 0, 2, {1.0, 0.75, 0.0}},
                    RowEdgeCase{AVCHROMA_LOC_TOPLEFT, AVCHROMA_LOC_TOPLEFT, 6, 1, 5, {0.25, 1.0, 1.0}},
                    RowEdgeCase{AVCHROMA_LOC_TOPLEFT, AVCHROMA_LOC_TOPLEFT, 5, 4, 4, {0.0, 0.0, 0.75}},
                    RowEdgeCase{AVCHROMA_LOC_LEFT, AVCHROMA_LOC_LEFT, 5, 4, 4, {0.0, 0.0, 1.0}},
                    RowEdgeCase{AVCHROMA_LOC_BOTTOMLEFT, AVCHROMA_LOC_LEFT, 6, 0, 2, {1.0, 0.5, 0.0}}));

} // namespace
