#include "HdrChart.hpp"
#include "MediaFixtures.hpp"

#include "HEIC/Converter.hpp"
#include "hdr/SdrStill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HdrChart::Transfer;
using MediaFixtures::ScratchFolder;
using Params = HEIC::Converter::ConversionParams;

constexpr double tolerance = 0.12;
constexpr double signalTolerance = 0.07;
// Where the rendering puts reference white (and the colours at it), below SDR white to leave the top of
// the range to the highlights.
constexpr double referenceWhiteShown = 0.81;
constexpr double referenceWhiteTolerance = 0.05;

struct StillCase {
    char const* name;
    Transfer transfer;
    // The colour only in the item's nclx property, or in the bitstream's VUI as well.
    bool vuiColour;
    Params::ImageFormat format;
};

Params StillParams(Params::ImageFormat format) {
    Params params;
    params.imageFormat = static_cast<std::int32_t>(format);
    params.imageQuality = 95;
    params.imageDownscale = 0.0f;
    params.keepEXIF = true;
    return params;
}

class HdrStillRendering : public testing::TestWithParam<StillCase> {};

TEST_P(HdrStillRendering, ShowsEveryPatchWithinToleranceAndSaysSo) {
    StillCase const& still = GetParam();
    ScratchFolder folder;
    fs::path const source = folder / "chart.heic";
    fs::create_directory(folder / "out");
    HdrChart::WriteStillChart(source, still.transfer, still.vuiColour);
    HEIC::Converter converter;
    std::mutex mutex;
    std::vector<std::string> messages;
    converter.SetProgressCallback([&](double, std::string const& message) {
        std::lock_guard const lock(mutex);
        messages.push_back(message);
    });
    converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()),
                      StillParams(still.format), true);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "chart.heic - Conversion successful (HDR converted to SDR)");

    bool const jpeg = still.format == Params::ImageFormat::JPEG;
    fs::path const output = folder / (jpeg ? "out/chart.jpg" : "out/chart.png");
    HdrChart::RgbImage const image = HdrChart::DecodeRgb(output);
    ASSERT_EQ(image.width, HdrChart::width);
    ASSERT_EQ(image.height, HdrChart::height);
    std::vector<HdrChart::Patch> const& patches = HdrChart::Patches();
    for (std::size_t patch = 0; patch < HdrChart::highlightIndex; ++patch) {
        auto const [x, y] = HdrChart::PatchCentre(patch);
        std::array<double, 3> const shown = HdrChart::DisplayedLight(image, x, y);
        bool const atReferenceWhite =
            *std::max_element(patches[patch].light.begin(), patches[patch].light.end()) == 1.0;
        for (int channel = 0; channel < 3; ++channel) {
            double const light = patches[patch].light[channel];
            if (atReferenceWhite) {
                EXPECT_NEAR(shown[channel], light * referenceWhiteShown, referenceWhiteTolerance)
                    << patches[patch].name << ", channel " << channel;
                continue;
            }
            EXPECT_NEAR(shown[channel], light, tolerance) << patches[patch].name << ", channel " << channel;
            EXPECT_NEAR(HdrChart::Signal(shown[channel]), HdrChart::Signal(light), signalTolerance)
                << patches[patch].name << ", channel " << channel;
        }
    }
    auto const [dx, dy] = HdrChart::PatchCentre(0);
    auto const [sx, sy] = HdrChart::PatchCentre(1);
    EXPECT_GT(HdrChart::Signal(HdrChart::DisplayedLight(image, sx, sy)[1]) -
                  HdrChart::Signal(HdrChart::DisplayedLight(image, dx, dy)[1]),
              0.1)
        << "the 1% grey is as bright as the 5% grey";
    auto const [hx, hy] = HdrChart::PatchCentre(HdrChart::highlightIndex);
    auto const [wx, wy] = HdrChart::PatchCentre(HdrChart::referenceWhiteIndex);
    EXPECT_GT(HdrChart::DisplayedLight(image, hx, hy)[1], HdrChart::DisplayedLight(image, wx, wy)[1]);
    // The pixels are sRGB, and the file says so.
    std::vector<std::uint8_t> const& profile = HEIC::SrgbProfile();
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(image.iccProfile, profile);
}

INSTANTIATE_TEST_SUITE_P(Chart, HdrStillRendering,
                         testing::Values(StillCase{"PQToJPEG", Transfer::PQ, true, Params::ImageFormat::JPEG},
                                         StillCase{"HLGToJPEG", Transfer::HLG, true,
                                                   Params::ImageFormat::JPEG},
                                         StillCase{"PQToPNG", Transfer::PQ, true, Params::ImageFormat::PNG},
                                         StillCase{"HLGDeclaredOnlyByTheItemToPNG", Transfer::HLG, false,
                                                   Params::ImageFormat::PNG},
                                         StillCase{"PQDeclaredOnlyByTheItemToJPEG", Transfer::PQ, false,
                                                   Params::ImageFormat::JPEG}),
                         [](testing::TestParamInfo<StillCase> const& info) { return info.param.name; });

} // namespace
