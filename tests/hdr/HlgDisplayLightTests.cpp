#include "hdr/HlgDisplayLight.hpp"

#include "GbrpRow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using HEIC::HlgDisplayLight;
using Rgb = std::array<double, 3>;

// BT.2100's HLG inverse OETF, in double precision.
double ExactSceneLight(double signal) {
    double const a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
}

// The display light of BT.2020 HLG signal on a display of the peak, 1.0 at the peak, in BT.709 primaries:
// the OOTF on the BT.2020 scene luminance, then BT.2087's conversion of the primaries.
Rgb ExactDisplayLight(Rgb const& signal, double peak) {
    Rgb scene{};
    std::transform(signal.begin(), signal.end(), scene.begin(), ExactSceneLight);
    double const luminance = 0.2627 * scene[0] + 0.6780 * scene[1] + 0.0593 * scene[2];
    double const gamma = 1.2 + 0.42 * std::log10(peak / 1000.0);
    double const gain = luminance > 0.0 ? std::pow(luminance, gamma - 1.0) : 0.0;
    double const r = scene[0] * gain, g = scene[1] * gain, b = scene[2] * gain;
    return {1.660491 * r - 0.587641 * g - 0.072850 * b, -0.124550 * r + 1.132900 * g - 0.008349 * b,
            -0.018151 * r - 0.100579 * g + 1.118730 * b};
}

// The signals as one gbrpf32 row, turned into light.
std::vector<Rgb> DisplayLight(HlgDisplayLight const& light, std::vector<Rgb> const& signals) {
    return ThroughRow(signals, [&light](AVFrame* frame) { light.Apply(frame); });
}

// Greys from black past reference white (75% signal) to the peak and beyond (limited range's overshoots),
// near-black colours, the BT.2020
// primaries and secondaries at reference white and at the peak, and saturated reds and magentas, where
// zimg's OOTF is a tenth off.
std::vector<Rgb> const& Signals() {
    static std::vector<Rgb> const signals{
        {0.0, 0.0, 0.0},   {0.02, 0.02, 0.02}, {0.1, 0.1, 0.1},    {0.5, 0.5, 0.5},   {0.75, 0.75, 0.75},
        {0.9, 0.9, 0.9},   {1.0, 1.0, 1.0},    {0.03, 0.02, 0.01}, {0.01, 0.0, 0.04}, {0.75, 0.0, 0.0},
        {0.0, 0.75, 0.0},  {0.0, 0.0, 0.75},   {0.75, 0.75, 0.0},  {0.0, 0.75, 0.75}, {0.75, 0.0, 0.75},
        {1.0, 0.0, 0.0},   {0.0, 0.0, 1.0},    {1.0, 0.0, 1.0},    {0.9, 0.2, 0.3},   {0.8, 0.3, 0.7},
        {0.7, 0.55, 0.45}, {1.0, 0.95, 0.9},
    };
    return signals;
}

class HlgDisplayLightPeaks : public testing::TestWithParam<double> {};

// Within 5e-4 of the pixel's brightest component (the scene light is tabled to 2e-4 of itself, the OOTF's
// gain to about 2e-4 for the steepest system gamma here), a tenth of an 8-bit code at white, or a millionth
// of the peak, a 200000th of SDR white.
TEST_P(HlgDisplayLightPeaks, GivesBt2100sDisplayLightInBt709) {
    double const peak = GetParam();
    HlgDisplayLight const light(AVCOL_PRI_BT2020, peak);
    std::vector<Rgb> const lights = DisplayLight(light, Signals());
    for (std::size_t index = 0; index < Signals().size(); ++index) {
        Rgb const exact = ExactDisplayLight(Signals()[index], peak);
        double const largest = std::max({std::abs(exact[0]), std::abs(exact[1]), std::abs(exact[2])});
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(lights[index][channel], exact[channel], 5e-4 * largest + 1e-6)
                << "signal " << index << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, HlgDisplayLightPeaks, testing::Values(1000.0, 2000.0, 400.0));

// BT.709 HLG needs no conversion of its primaries, and its scene luminance weighs them as BT.709 does.
TEST(HlgDisplayLight, WeighsAndKeepsBt709Primaries) {
    HlgDisplayLight const light(AVCOL_PRI_BT709, 1000.0);
    Rgb const signal{0.8, 0.3, 0.1};
    Rgb const lights = DisplayLight(light, {signal}).front();
    Rgb scene{};
    std::transform(signal.begin(), signal.end(), scene.begin(), ExactSceneLight);
    double const gain = std::pow(0.2126 * scene[0] + 0.7152 * scene[1] + 0.0722 * scene[2], 0.2);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(lights[channel], scene[channel] * gain, 5e-4 * scene[0] * gain) << channel;
    }
}

// The table of the inverse OETF against the exact curve across the signal and its overshoots, at every
// step and between them: within 2e-4 of the light, and far below an 8-bit code near black.
TEST(HlgDisplayLight, TablesTheSceneLightCloseToTheExactCurve) {
    HlgDisplayLight const light(AVCOL_PRI_BT2020, 1000.0);
    for (int step = 0; step <= 3 * 65536; ++step) {
        double const signal = step / 131072.0;
        double const exact = ExactSceneLight(signal);
        double const error = std::abs(light.SceneLight(float(signal)) - exact);
        EXPECT_LE(error, 2e-4 * exact + 2e-6) << signal;
    }
}

// Signal below 0 or beyond what limited-range Y'CbCr holds clamps, and a NaN counts as black.
TEST(HlgDisplayLight, ClampsTheSignal) {
    HlgDisplayLight const light(AVCOL_PRI_BT2020, 1000.0);
    EXPECT_EQ(light.SceneLight(-0.1f), 0.0f);
    EXPECT_EQ(light.SceneLight(std::nanf("")), 0.0f);
    EXPECT_EQ(light.SceneLight(1.7f), light.SceneLight(1.5f));
    EXPECT_NEAR(light.SceneLight(1.5f), ExactSceneLight(1.5), 1e-5);
}

} // namespace
