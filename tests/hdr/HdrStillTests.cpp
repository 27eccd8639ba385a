#include "GainMapTestSupport.hpp"
#include "HdrChart.hpp"
#include "MediaFixtures.hpp"
#include "SaturatedStill.hpp"

#include "HEIC/Converter.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "hdr/SdrStill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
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

using HdrChart::StillCodec;
using HdrChart::StillLayout;

struct SaturatedCase {
    char const* name;
    HdrChart::SaturatedStill still;
};

class HdrStillGainMap : public testing::TestWithParam<SaturatedCase> {
protected:
    // The still written and converted into folder/out with or without its HDR kept; the output's path, or
    // nothing when the still's encoder is missing.
    static std::optional<fs::path> Convert(ScratchFolder const& folder, HdrChart::SaturatedStill const& still,
                                           bool keepHDR) {
        fs::path const source = folder / (still.codec == StillCodec::AV1 ? "chart.avif" : "chart.heic");
        if (!HdrChart::WriteSaturatedStill(source, still)) {
            return std::nullopt;
        }
        fs::create_directories(folder / "out");
        Params params = StillParams(Params::ImageFormat::JPEG);
        params.keepHDR = keepHDR;
        HEIC::Converter converter;
        converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()), params, true);
        return folder / "out/chart.jpg";
    }
};

double Luminance(std::array<double, 3> const& light) {
    return 0.2126 * light[0] + 0.7152 * light[1] + 0.0722 * light[2];
}

double LargestMagnitude(std::array<double, 3> const& light) {
    return std::max({std::fabs(light[0]), std::fabs(light[1]), std::fabs(light[2])});
}

// The largest difference of a channel from the source's light, against the source's largest channel.
double RelativeError(std::array<double, 3> const& shown, std::array<double, 3> const& source) {
    double largest = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        largest = std::max(largest, std::fabs(shown[c] - source[c]));
    }
    return largest / LargestMagnitude(source);
}

// The mean of light over the middle of the patch centred at (x, y): half its side, clear of the edges where
// subsampled chroma spreads, and wide enough that the JPEG's rounding within a flat patch averages out.
std::array<double, 3> PatchMean(int x, int y, std::function<std::array<double, 3>(int, int)> const& light) {
    constexpr int half = HdrChart::patchSize / 4;
    std::array<double, 3> sum{};
    for (int row = y - half; row < y + half; ++row) {
        for (int column = x - half; column < x + half; ++column) {
            std::array<double, 3> const pixel = light(column, row);
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += pixel[c];
            }
        }
    }
    for (double& channel : sum) {
        channel /= 4.0 * half * half;
    }
    return sum;
}

// A patch is boosted when the source's HDR luminance stands at least 5% above the luminance the SDR primary
// shows over its middle and its largest channel reaches 80% of reference white, where the rendering's tone
// curve compresses the light (the 8-bit primary's rounding alone leaves darker colours a few percent off):
// the lightest ColorChecker colours and every colour at two and four times reference white. Each boosted
// patch's error, decoded by the Ultra HDR formula at the file's HDRCapacityMax, is the largest difference of
// a channel from the source's light (in the primary's BT.709 primaries, where colours outside them have
// negative components) against the source's largest channel, for the mean light over the patch's middle.
TEST_P(HdrStillGainMap, UltraHdrReaderGetsEverySaturatedColoursLightBack) {
    SaturatedCase const& still = GetParam();
    ScratchFolder const folder;
    std::optional<fs::path> const output = Convert(folder, still.still, true);
    if (!output) {
        GTEST_SKIP() << "the encoder cannot code the 10-bit chart";
    }
    std::optional<GainMapTests::UltraHdrFile> const file = GainMapTests::ReadUltraHdr(*output);
    ASSERT_TRUE(file) << "no Ultra HDR JPEG";
    GainMapTests::Bytes const bytes = GainMapTests::ReadBytes(output->string());
    GainMapTests::RgbPicture const primary = GainMapTests::DecodeRgb(bytes.data(), bytes.size());
    GainMapTests::RgbPicture const map =
        GainMapTests::DecodeRgb(file->gainMapJpeg.data(), file->gainMapJpeg.size());
    auto const [width, height] = HdrChart::SaturatedPictureSize(still.still.layout);
    ASSERT_EQ(primary.width, width);
    ASSERT_EQ(primary.height, height);
    EXPECT_EQ(map.width, width / 2);
    EXPECT_EQ(map.height, height / 2);
    std::optional<HEIC::GainMapMetadata> const xmp = HEIC::ParseHdrgmXmp(file->gainMapXmp);
    std::optional<HEIC::GainMapMetadata> const iso = HEIC::ParseIsoGainMapMetadata(file->gainMapIso);
    ASSERT_TRUE(xmp && iso);
    // XMP and ISO 21496-1 describe the same map, applied in the primary's colour space.
    EXPECT_TRUE(xmp->multichannel);
    GainMapTests::ExpectSameMetadata(*xmp, *iso, 1e-5);
    std::vector<double> errors;
    std::vector<HdrChart::Patch> const& patches = HdrChart::SaturatedPatches();
    for (std::size_t patch = 0; patch < patches.size(); ++patch) {
        auto const [x, y] = HdrChart::SaturatedPatchCentre(patch, still.still.layout);
        std::array<double, 3> const& source = patches[patch].light;
        std::array<double, 3> const sdr =
            PatchMean(x, y, [&](int px, int py) { return GainMapTests::SrgbLight(primary, px, py); });
        if (LargestMagnitude(source) < 0.8 || Luminance(source) < 1.05 * Luminance(sdr)) {
            continue;
        }
        std::array<double, 3> const shown = PatchMean(
            x, y, [&](int px, int py) { return GainMapTests::UltraHdrLight(primary, map, *xmp, px, py); });
        double const error = RelativeError(shown, source);
        EXPECT_LT(error, 0.05) << patches[patch].name;
        errors.push_back(error);
    }
    ASSERT_GE(errors.size(), 8u) << "the colours at two and four times reference white are boosted";
    std::sort(errors.begin(), errors.end());
    RecordProperty("largestError", std::to_string(errors.back()));
    RecordProperty("medianError", std::to_string(errors[errors.size() / 2]));
    RecordProperty("gainMapBytes", std::to_string(file->gainMapJpeg.size()));
}

TEST_P(HdrStillGainMap, ExiftoolSeesThePrimaryAndTheGainMap) {
    ScratchFolder const folder;
    std::optional<fs::path> const output = Convert(folder, GetParam().still, true);
    if (!output) {
        GTEST_SKIP() << "the encoder cannot code the 10-bit chart";
    }
    if (GainMapTests::CommandOutput("exiftool -ver").empty()) {
        GTEST_SKIP() << "exiftool is not available";
    }
    std::string const tags =
        GainMapTests::CommandOutput("exiftool -a -G1 -MPF:NumberOfImages '" + output->string() + "'");
    EXPECT_TRUE(std::regex_search(tags, std::regex(R"(Number Of Images\s*: 2)"))) << tags;
}

// Without "Keep HDR" the SDR rendering stands alone, with the sRGB profile that describes it.
TEST_P(HdrStillGainMap, NoHdrGivesAPlainSrgbJpeg) {
    ScratchFolder const folder;
    std::optional<fs::path> const output = Convert(folder, GetParam().still, false);
    if (!output) {
        GTEST_SKIP() << "the encoder cannot code the 10-bit chart";
    }
    ASSERT_TRUE(fs::exists(*output));
    EXPECT_FALSE(GainMapTests::HasMpf(*output));
    GainMapTests::Bytes const bytes = GainMapTests::ReadBytes(output->string());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hdrgm"), std::string::npos);
    EXPECT_EQ(HdrChart::DecodeRgb(*output).iccProfile, HEIC::SrgbProfile());
}

// An overlay of HDR layers on a canvas that declares BT.2020 limited range shows the layers as the single
// item shows the chart: the canvas takes the colour of the layers' SDR rendering, not the one it declares.
// The JPEG's blocks fall differently on the overlay's patches, which moves a sample by a few codes.
TEST(HdrStillOverlay, ShowsItsLayersAsTheSingleItemShowsTheChart) {
    std::array<GainMapTests::RgbPicture, 2> pictures;
    std::array<StillLayout, 2> const layouts{StillLayout::Single, StillLayout::Overlay};
    for (std::size_t index = 0; index < 2; ++index) {
        ScratchFolder const folder;
        fs::path const source = folder / "chart.heic";
        if (!HdrChart::WriteSaturatedStill(source, {Transfer::PQ, StillCodec::HEVC, layouts[index]})) {
            GTEST_SKIP() << "libx265 cannot code the 10-bit chart";
        }
        fs::create_directories(folder / "out");
        HEIC::Converter converter;
        converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()),
                          StillParams(Params::ImageFormat::JPEG), true);
        GainMapTests::Bytes const bytes = GainMapTests::ReadBytes((folder / "out/chart.jpg").string());
        pictures[index] = GainMapTests::DecodeRgb(bytes.data(), bytes.size());
        ASSERT_GT(pictures[index].width, 0);
    }
    for (std::size_t patch = 0; patch < HdrChart::SaturatedPatches().size(); ++patch) {
        auto const [x, y] = HdrChart::SaturatedPatchCentre(patch, StillLayout::Single);
        auto const [overlayX, overlayY] = HdrChart::SaturatedPatchCentre(patch, StillLayout::Overlay);
        std::array<double, 3> const single = pictures[0].At(x, y);
        std::array<double, 3> const overlay = pictures[1].At(overlayX, overlayY);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(overlay[c], single[c], 6.0 / 255.0)
                << HdrChart::SaturatedPatches()[patch].name << ", " << c;
        }
    }
}

// A picture's offsets grow only for light below zero beyond the coding's rounding, to twice that depth.
TEST(StillGainOffsets, ReachTwiceTheDeepestLightBelowZero) {
    struct Case {
        std::array<float, 3> lowest;
        std::array<double, 3> offsets;
    };
    double const usual = HEIC::stillGainOffset;
    for (Case const& c :
         {Case{{0.0f, 0.5f, 2.0f}, {usual, usual, usual}},
          Case{{-0.001f, -usual / 4.0f, 0.0f}, {usual, usual, usual}},
          Case{{-1.0f, -0.25f, 0.0f},
               {usual + 2.0 * (1.0 - usual / 4.0), usual + 2.0 * (0.25 - usual / 4.0), usual}}}) {
        std::array<float, 3> const offsets = HEIC::StillGainOffsets(c.lowest);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(offsets[channel], c.offsets[channel], 1e-6) << c.lowest[channel];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SaturatedChart, HdrStillGainMap,
    testing::Values(SaturatedCase{"PQHeic", {Transfer::PQ, StillCodec::HEVC, StillLayout::Single}},
                    SaturatedCase{"HLGHeic", {Transfer::HLG, StillCodec::HEVC, StillLayout::Single}},
                    SaturatedCase{"PQHeicGrid", {Transfer::PQ, StillCodec::HEVC, StillLayout::Grid}},
                    SaturatedCase{"HLGHeicGrid", {Transfer::HLG, StillCodec::HEVC, StillLayout::Grid}},
                    SaturatedCase{"PQHeicOverlay", {Transfer::PQ, StillCodec::HEVC, StillLayout::Overlay}},
                    SaturatedCase{"HLGHeicOverlay", {Transfer::HLG, StillCodec::HEVC, StillLayout::Overlay}},
                    SaturatedCase{"PQAvif", {Transfer::PQ, StillCodec::AV1, StillLayout::Single}},
                    SaturatedCase{"HLGAvif", {Transfer::HLG, StillCodec::AV1, StillLayout::Single}},
                    SaturatedCase{"PQAvifGrid", {Transfer::PQ, StillCodec::AV1, StillLayout::Grid}},
                    SaturatedCase{"HLGAvifOverlay", {Transfer::HLG, StillCodec::AV1, StillLayout::Overlay}}),
    [](testing::TestParamInfo<SaturatedCase> const& info) { return info.param.name; });

} // namespace
