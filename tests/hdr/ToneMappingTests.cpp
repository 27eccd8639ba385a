#include "hdr/ToneMapping.hpp"

#include "GbrpRow.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using HEIC::ToneMapping;
using Rgb = std::array<float, 3>;

// The pixels mapped as one gbrpf32 row; the light comes in with 1.0 at the peak.
std::vector<Rgb> Mapped(ToneMapping const& mapping, std::vector<Rgb> const& pixels) {
    return ThroughRow(pixels, [&mapping](AVFrame* frame) { mapping.Apply(frame); });
}

constexpr double peak = 1000.0 / 203.0;

TEST(ToneMapping, LeavesTheShadowsAloneAndRollsOffToSdrWhiteAtThePeak) {
    ToneMapping const mapping(peak);
    for (double const light : {0.0, 0.01, 0.05, 0.18, 0.5}) {
        EXPECT_DOUBLE_EQ(mapping.Curve(light), float(light)) << light;
    }
    double previous = mapping.Curve(0.5);
    for (double light = 0.55; light < peak; light += 0.05) {
        double const mapped = mapping.Curve(light);
        EXPECT_GT(mapped, previous) << light;
        EXPECT_LT(mapped, 1.0) << light;
        previous = mapped;
    }
    EXPECT_NEAR(mapping.Curve(peak), 1.0, 1e-6);
    EXPECT_EQ(mapping.Curve(2.0 * peak), 1.0);
}

TEST(ToneMapping, ASourceNoBrighterThanReferenceWhiteOnlyClips) {
    ToneMapping const mapping(0.8);
    EXPECT_DOUBLE_EQ(mapping.Curve(0.7), 0.7f);
    EXPECT_EQ(mapping.Curve(1.5), 1.0);
}

TEST(ToneMapping, ScalesTheThreeComponentsAlikeAndKeepsBlackBlack) {
    ToneMapping const mapping(peak);
    float const scale = float(1.0 / peak);
    // A saturated orange at three times reference white, a grey at twice, black, a dark grey.
    std::vector<Rgb> const pixels{{3.0f * scale, 1.5f * scale, 0.3f * scale},
                                  {2.0f * scale, 2.0f * scale, 2.0f * scale},
                                  {0.0f, 0.0f, 0.0f},
                                  {0.01f * scale, 0.01f * scale, 0.01f * scale}};
    std::vector<Rgb> const mapped = Mapped(mapping, pixels);
    EXPECT_LT(mapped[0][0], 1.0f);
    EXPECT_NEAR(mapped[0][1] / mapped[0][0], 0.5f, 1e-5);
    EXPECT_NEAR(mapped[0][2] / mapped[0][0], 0.1f, 1e-5);
    EXPECT_NEAR(mapped[0][0], mapping.Curve(3.0), 1e-5);
    EXPECT_FLOAT_EQ(mapped[1][0], mapped[1][2]);
    EXPECT_EQ(mapped[2], (Rgb{0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(mapped[3][1], 0.01f, 1e-6);
}

// A BT.2020 green has a negative red in BT.709: it loses just as much saturation toward its own luminance
// as makes the red zero, so its luminance stays and green and blue keep their order.
TEST(ToneMapping, DesaturatesAColourOutsideBt709TowardItsLuminance) {
    ToneMapping const mapping(1.0);
    Rgb const green{-0.2f, 0.6f, 0.1f};
    Rgb const mapped = Mapped(mapping, {green})[0];
    auto const luminance = [](Rgb const& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
    EXPECT_NEAR(mapped[0], 0.0f, 1e-6);
    EXPECT_NEAR(luminance(mapped), luminance(green), 1e-6);
    EXPECT_GT(mapped[1], mapped[2]);
    EXPECT_LT(mapped[1], green[1]);
    // Its hue: the share of green and blue in what stands above the lowest component stays the same.
    float const y = luminance(green);
    EXPECT_NEAR((mapped[2] - y) / (mapped[1] - y), (green[2] - y) / (green[1] - y), 1e-5);
}

} // namespace
