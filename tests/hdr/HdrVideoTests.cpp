#include "HdrChart.hpp"
#include "MediaFixtures.hpp"

#include "HEIC/Transcode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using HdrChart::Transfer;
using MediaFixtures::ScratchFolder;

// The SDR rendering must show every chart patch within this much of its light on every channel (0..1),
// and within signalTolerance of its coded signal, which holds the shadows to their SDR values.
constexpr double tolerance = 0.12;
constexpr double signalTolerance = 0.07;
// Where the rendering puts reference white (and the colours at it), below SDR white to leave the top of
// the range to the highlights.
constexpr double referenceWhiteShown = 0.81;
constexpr double referenceWhiteTolerance = 0.05;

// The options the video step uses: libx264 from 4:2:0, the caller's scale filter.
HEIC::TranscodeOptions SdrOptions(char const* filter, int autoRotate) {
    HEIC::TranscodeOptions options;
    options.decoderPixelFormat = 0;
    options.videoEncoder = "libx264";
    options.encoderPixelFormat = 0;
    // Plenty for the small chart, so that what is measured is the rendering and not the coding.
    options.videoBitRate = 20'000'000;
    options.useFilters = 1;
    options.videoFilter = filter;
    options.autoRotate = autoRotate;
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    options.renderHdrAsSdr = 1;
    return options;
}

HdrChart::Options Chart(Transfer transfer, int maxContentLight = 0, std::optional<double> rotation = {}) {
    HdrChart::Options options;
    options.transfer = transfer;
    options.maxContentLight = maxContentLight;
    options.rotation = rotation;
    return options;
}

struct ChartCase {
    char const* name;
    HdrChart::Options chart;
    char const* filter;
    int outputWidth;
    int outputHeight;
};

// Where the centre of a chart patch lands after the case's scaling and upright rotation.
std::array<int, 2> CentreInOutput(std::size_t patch, ChartCase const& chartCase) {
    auto [x, y] = HdrChart::PatchCentre(patch);
    if (chartCase.chart.rotation) {
        // A display matrix of -90 degrees is turned a quarter turn clockwise.
        std::tie(x, y) = std::pair{HdrChart::height - 1 - y, x};
    }
    int const sourceWidth = chartCase.chart.rotation ? HdrChart::height : HdrChart::width;
    int const sourceHeight = chartCase.chart.rotation ? HdrChart::width : HdrChart::height;
    return {x * chartCase.outputWidth / sourceWidth, y * chartCase.outputHeight / sourceHeight};
}

class HdrVideoRendering : public testing::TestWithParam<ChartCase> {};

TEST_P(HdrVideoRendering, ShowsEveryPatchOfEveryFrameWithinToleranceAndTagsBT709) {
    ChartCase const& chartCase = GetParam();
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, chartCase.chart);
    HEIC::TranscodeOptions options = SdrOptions(chartCase.filter, chartCase.chart.rotation ? 1 : 0);
    if (chartCase.filter) {
        options.width = chartCase.outputWidth;
        options.height = chartCase.outputHeight;
    }
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, options));

    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    EXPECT_EQ(video.range, "tv");
    EXPECT_EQ(video.primaries, "bt709");
    EXPECT_EQ(video.transfer, "bt709");
    EXPECT_EQ(video.matrix, "bt709");
    ASSERT_EQ(video.frames.size(), std::size_t(chartCase.chart.frames));
    std::vector<HdrChart::Patch> const& patches = HdrChart::Patches();
    for (std::size_t index = 0; index < video.frames.size(); ++index) {
        HdrChart::Frame const& frame = video.frames[index];
        ASSERT_EQ(frame.width, chartCase.outputWidth);
        ASSERT_EQ(frame.height, chartCase.outputHeight);
        std::array<std::array<double, 3>, 12> shown{};
        for (std::size_t patch = 0; patch < patches.size(); ++patch) {
            auto const [x, y] = CentreInOutput(patch, chartCase);
            shown[patch] = HdrChart::DisplayedLight(frame, x, y);
            if (patch == HdrChart::highlightIndex) {
                continue;
            }
            bool const atReferenceWhite =
                *std::max_element(patches[patch].light.begin(), patches[patch].light.end()) == 1.0;
            for (int channel = 0; channel < 3; ++channel) {
                double const light = patches[patch].light[channel];
                if (atReferenceWhite) {
                    EXPECT_NEAR(shown[patch][channel], light * referenceWhiteShown, referenceWhiteTolerance)
                        << "frame " << index << ", " << patches[patch].name << ", channel " << channel;
                    continue;
                }
                EXPECT_NEAR(shown[patch][channel], light, tolerance)
                    << "frame " << index << ", " << patches[patch].name << ", channel " << channel;
                EXPECT_NEAR(HdrChart::Signal(shown[patch][channel]), HdrChart::Signal(light), signalTolerance)
                    << "frame " << index << ", " << patches[patch].name << ", channel " << channel;
            }
        }
        // The 1% grey stays darker than the 5% grey by most of their distance in the signal (0.12 to 0.26).
        EXPECT_GT(HdrChart::Signal(shown[1][1]) - HdrChart::Signal(shown[0][1]), 0.1) << "frame " << index;
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_GT(shown[HdrChart::highlightIndex][channel], shown[HdrChart::referenceWhiteIndex][channel])
                << "frame " << index << ": the highlight is no brighter than reference white";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chart, HdrVideoRendering,
    testing::Values(ChartCase{"HLG", Chart(Transfer::HLG), nullptr, HdrChart::width, HdrChart::height},
                    ChartCase{"PQ", Chart(Transfer::PQ), nullptr, HdrChart::width, HdrChart::height},
                    // A stated peak well above the highlight leaves it more room, not less.
                    ChartCase{"PQWithContentLight4000", Chart(Transfer::PQ, 4000), nullptr, HdrChart::width,
                              HdrChart::height},
                    ChartCase{"HLGDownscaled", Chart(Transfer::HLG), "scale=w=64:h=64", 64, 64},
                    ChartCase{"PQRotatedUpright", Chart(Transfer::PQ, 1000, -90.0), nullptr, HdrChart::height,
                              HdrChart::width}),
    [](testing::TestParamInfo<ChartCase> const& info) { return info.param.name; });

class ColorCheckerRendering : public testing::TestWithParam<std::tuple<Transfer, double>> {};

double HueDifference(std::array<double, 3> const& lab, std::array<double, 3> const& nominal) {
    double const difference = std::atan2(lab[2], lab[1]) - std::atan2(nominal[2], nominal[1]);
    return std::abs(std::remainder(difference, 2.0 * M_PI)) * 180.0 / M_PI;
}

// Colours above reference white keep their hues, the bright greys their steps and no channel clips: the
// tone mapping acts on each pixel's brightest component and scales all three alike.
TEST_P(ColorCheckerRendering, KeepsHuesAndTheStepsBetweenBrightGreys) {
    auto const [transfer, exposure] = GetParam();
    ScratchFolder folder;
    fs::path const source = folder / "colorchecker.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::Options chart = Chart(transfer);
    chart.colorChecker = true;
    chart.exposure = exposure;
    HdrChart::WriteChart(source, chart);
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, SdrOptions(nullptr, 0)));

    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    ASSERT_EQ(video.frames.size(), std::size_t(chart.frames));
    std::vector<HdrChart::Patch> const& patches = HdrChart::ColorCheckerPatches();
    for (std::size_t index = 0; index < video.frames.size(); ++index) {
        std::vector<std::array<double, 3>> shown;
        for (std::size_t patch = 0; patch < patches.size(); ++patch) {
            auto const [x, y] = HdrChart::PatchCentre(patch);
            shown.push_back(HdrChart::DisplayedLight(video.frames[index], x, y));
        }
        for (std::size_t patch = 0; patch < HdrChart::colorCheckerWhiteIndex; ++patch) {
            EXPECT_LE(HueDifference(HdrChart::Lab(shown[patch]), HdrChart::Lab(patches[patch].light)), 6.0)
                << "frame " << index << ", " << patches[patch].name;
        }
        if (exposure != 2.0) {
            continue;
        }
        for (std::size_t patch = HdrChart::colorCheckerWhiteIndex;
             patch < HdrChart::colorCheckerWhiteIndex + 2; ++patch) {
            EXPECT_GE(HdrChart::Lab(shown[patch])[0] - HdrChart::Lab(shown[patch + 1])[0], 3.0)
                << "frame " << index << ", " << patches[patch].name << " against " << patches[patch + 1].name;
        }
        for (std::size_t patch = 0; patch < patches.size(); ++patch) {
            for (double const channel : shown[patch]) {
                // Below the light of code 255 in 8 bits, with half a code to spare.
                EXPECT_LT(channel, std::pow(254.5 / 255.0, 2.2))
                    << "frame " << index << ", " << patches[patch].name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exposures, ColorCheckerRendering,
                         testing::Combine(testing::Values(Transfer::HLG, Transfer::PQ),
                                          testing::Values(1.0, 2.0, 4.0)),
                         [](testing::TestParamInfo<std::tuple<Transfer, double>> const& info) {
                             return std::string(std::get<0>(info.param) == Transfer::HLG ? "HLG" : "PQ") +
                                    "At" + std::to_string(int(std::get<1>(info.param))) + "x";
                         });

// The light shown for the chart's 1000 cd/m2 highlight, which only a peak above 1000 cd/m2 keeps below SDR
// white.
double ShownHighlight(HdrChart::Options const& chart) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, chart);
    if (HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, SdrOptions(nullptr, 0))) {
        ADD_FAILURE() << "the transcode failed";
        return 0.0;
    }
    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    if (video.frames.empty()) {
        ADD_FAILURE() << "no frames";
        return 0.0;
    }
    auto const [x, y] = HdrChart::PatchCentre(HdrChart::highlightIndex);
    return HdrChart::DisplayedLight(video.frames[0], x, y)[1];
}

// A PQ peak comes from the bitstream or, failing that, the container, and counts as at most 4000 cd/m2.
// A source whose chroma sits on the top left luma sample (as BT.2020 streams often state) keeps its chroma
// edges where they are, and the output states that siting. Between the red and the cyan patch (luma rows 63
// and 64) the source's chroma on row 62 is red's and on row 64 cyan's, and row 63 gets a mix, rendered as
// some colour m. Filtered 1-2-1 around the pair's upper row, the chroma of rows 62 and 63 is 3/4 red and 1/4
// m, that of rows 64 and 65 1/4 m and 3/4 cyan: the two differ by 3/4 of the step between the patches,
// whatever m is. Coded as left sited (the pair averaged), rows 64 and 65 would be cyan alone.
TEST(HdrVideoRendering, CodesTopLeftSitedChromaOnItsRowAndSaysSo) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::Options chart = Chart(Transfer::HLG);
    chart.topLeftChroma = true;
    chart.frames = 1;
    HdrChart::WriteChart(source, chart);
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, SdrOptions(nullptr, 0)));

    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    EXPECT_EQ(video.chromaLocation, "topleft");
    ASSERT_EQ(video.frames.size(), 1u);
    HdrChart::Frame const& frame = video.frames.front();
    int const chromaWidth = (frame.width + 1) / 2;
    // The middle of the red patch's column; the chroma rows of the pairs either side of the edge.
    int const column = (HdrChart::patchSize + HdrChart::patchSize / 2) / 2;
    int const below = HdrChart::patchSize, above = below - 1;
    auto const chroma = [&frame, chromaWidth, column](std::vector<unsigned char> const& plane, int row) {
        return double(plane[std::size_t(row) * std::size_t(chromaWidth) + std::size_t(column)]);
    };
    for (auto const* plane : {&frame.u, &frame.v}) {
        double const red = chroma(*plane, above - 3), cyan = chroma(*plane, below + 3);
        double const step = cyan - red;
        ASSERT_GT(std::abs(step), 32.0);
        EXPECT_NEAR(chroma(*plane, below) - chroma(*plane, above), 0.75 * step, 1.5);
        EXPECT_GT(std::abs(chroma(*plane, below) - cyan), std::abs(step) / 16.0);
    }
}

TEST(HdrVideoRendering, TakesThePeakFromTheBitstreamOrTheContainerUpTo4000) {
    HdrChart::Options inContainer = Chart(Transfer::PQ, 4000);
    inContainer.contentLightInContainer = true;
    double const stated4000 = ShownHighlight(Chart(Transfer::PQ, 4000));
    double const unstated = ShownHighlight(Chart(Transfer::PQ));
    EXPECT_GT(unstated - stated4000, 0.015) << "a peak of 4000 leaves the highlight no more room than 1000";
    EXPECT_NEAR(ShownHighlight(inContainer), stated4000, 0.005) << "the container's content light level";
    EXPECT_NEAR(ShownHighlight(Chart(Transfer::PQ, 10000)), stated4000, 0.005) << "a peak of 10000";
}

// The SDR stream does not state the source's HDR light levels, which a player would take at their word.
TEST(HdrVideoRendering, LeavesTheSourcesContentLightLevelBehind) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::Options chart = Chart(Transfer::PQ, 1000);
    chart.contentLightInContainer = true;
    HdrChart::WriteChart(source, chart);
    std::vector<std::string> const sourceEntry = HdrChart::SampleEntryTypes(source);
    ASSERT_NE(std::find(sourceEntry.begin(), sourceEntry.end(), "clli"), sourceEntry.end());
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, SdrOptions(nullptr, 0)));
    std::vector<std::string> const outputEntry = HdrChart::SampleEntryTypes(output);
    EXPECT_EQ(outputEntry.front(), "avc1");
    EXPECT_EQ(std::find(outputEntry.begin(), outputEntry.end(), "clli"), outputEntry.end());
}

// The rendering filters its frames on threads of its own, while the calling thread encodes. A failure of
// its graph or a cancel from the progress callback in the middle of the stream fails the call, with those
// threads stopped. MPEG-4 holds back at most 16 frames (its B-frames), and the threads only a few, so
// the progress reports of a long chart come while frames are still being filtered.
HdrChart::Options LongChart() {
    HdrChart::Options chart = Chart(Transfer::HLG);
    chart.frames = 60;
    return chart;
}

TEST(HdrVideoRendering, AFilterFailingInTheMiddleOfTheStreamFailsTheCall) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, LongChart());
    // From frame 40 (1.6 s at 25 a second) on, the scale asks for pictures larger than a frame may hold.
    HEIC::TranscodeOptions options =
        SdrOptions("scale=w='if(gte(t,1.6),100000,128)':h='if(gte(t,1.6),100000,128)':eval=frame", 0);
    options.videoEncoder = "mpeg4";
    int reports = 0;
    auto const count = [](void* userData, double) {
        ++*static_cast<int*>(userData);
        return 0;
    };
    EXPECT_TRUE(HEIC::Transcode(source.c_str(), output.c_str(), &reports, count, options));
    EXPECT_GT(reports, 0);
    EXPECT_LT(reports, LongChart().frames);
}

TEST(HdrVideoRendering, ACancelInTheMiddleOfTheStreamStopsTheCall) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, LongChart());
    HEIC::TranscodeOptions options = SdrOptions(nullptr, 0);
    options.videoEncoder = "mpeg4";
    int reports = 0;
    auto const cancelOnThird = [](void* userData, double) {
        return ++*static_cast<int*>(userData) == 3 ? 1 : 0;
    };
    EXPECT_TRUE(HEIC::Transcode(source.c_str(), output.c_str(), &reports, cancelOnThird, options));
    EXPECT_EQ(reports, 3);
}

// Without the request the engine leaves HDR alone: the pixels are only squeezed, reference white far below
// SDR white, and the stream keeps the source's tags.
TEST(HdrVideoRendering, IsLeftOutWhenNotAskedFor) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, Chart(Transfer::HLG));
    HEIC::TranscodeOptions options = SdrOptions(nullptr, 0);
    options.renderHdrAsSdr = 0;
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, options));
    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    EXPECT_EQ(video.transfer, "arib-std-b67");
    EXPECT_EQ(video.primaries, "bt2020");
    ASSERT_FALSE(video.frames.empty());
    auto const [x, y] = HdrChart::PatchCentre(HdrChart::referenceWhiteIndex);
    EXPECT_LT(HdrChart::DisplayedLight(video.frames[0], x, y)[1], 1.0 - tolerance);
}

// An SDR source is not rendered again, and its output states the source's own colour.
TEST(HdrVideoRendering, KeepsAnSdrSourcesPixelsAndColourTags) {
    ScratchFolder folder;
    fs::path const source = folder / "chart.mov";
    fs::path const output = folder / "sdr.mov";
    HdrChart::WriteChart(source, Chart(Transfer::SDR));
    ASSERT_FALSE(HEIC::Transcode(source.c_str(), output.c_str(), nullptr, nullptr, SdrOptions(nullptr, 0)));
    HdrChart::Video const video = HdrChart::DecodeVideo(output);
    EXPECT_EQ(video.range, "tv");
    EXPECT_EQ(video.primaries, "smpte170m");
    EXPECT_EQ(video.transfer, "smpte170m");
    EXPECT_EQ(video.matrix, "smpte170m");
    ASSERT_FALSE(video.frames.empty());
    auto const [x, y] = HdrChart::PatchCentre(2);
    // The 18% grey goes through unchanged (a BT.601 grey decodes alike with either matrix).
    EXPECT_NEAR(HdrChart::DisplayedLight(video.frames[0], x, y)[1], 0.18, 0.02);
}

} // namespace
