#include "HdrChart.hpp"
#include "MediaFixtures.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/VideoThumbnail.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HdrChart::DolbyVisionBox;
using HdrChart::Transfer;
using MediaFixtures::ScratchFolder;
using Report = HEIC::Converter::FileReport;

// Converts the movie alone into the folder and gives its last report.
Report ConvertAlone(fs::path const& source, fs::path const& folder) {
    HEIC::Converter converter;
    std::mutex mutex;
    Report last;
    converter.SetFileCallback([&](Report const& report) {
        std::lock_guard const lock(mutex);
        last = report;
    });
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 70;
    fs::create_directories(folder);
    try {
        converter.Convert({HEIC::Path(source.string())}, HEIC::Path(folder.string()), params, true);
    } catch (std::runtime_error const&) {
        // The report says why.
    }
    return last;
}

HdrChart::Options Chart(Transfer transfer, std::optional<DolbyVisionBox> dolbyVision,
                        bool colourTags = true) {
    HdrChart::Options chart;
    chart.transfer = transfer;
    chart.dolbyVision = std::move(dolbyVision);
    chart.colourTags = colourTags;
    return chart;
}

// The largest difference between the two videos' samples at the centres of the chart's patches, frame by
// frame: the two sources differ by a few bytes of colour description, and so the bit rates they are coded at.
int LargestDifferenceOfPatches(HdrChart::Video const& one, HdrChart::Video const& other) {
    int largest = 0;
    for (std::size_t frame = 0; frame < std::min(one.frames.size(), other.frames.size()); ++frame) {
        HdrChart::Frame const& a = one.frames[frame];
        HdrChart::Frame const& b = other.frames[frame];
        for (std::size_t patch = 0; patch < HdrChart::Patches().size(); ++patch) {
            auto const [x, y] = HdrChart::PatchCentre(patch);
            std::size_t const luma = std::size_t(y) * std::size_t(a.width) + std::size_t(x);
            std::size_t const chroma =
                std::size_t(y / 2) * std::size_t((a.width + 1) / 2) + std::size_t(x / 2);
            for (int difference :
                 {a.y[luma] - b.y[luma], a.u[chroma] - b.u[chroma], a.v[chroma] - b.v[chroma]}) {
                largest = std::max(largest, std::abs(difference));
            }
        }
    }
    return largest;
}

struct BaseLayerCase {
    char const* name;
    HdrChart::Options chart;
    // The same pictures as plain HEVC with their colour stated.
    Transfer plain;
    char const* note;
};

void PrintTo(BaseLayerCase const& c, std::ostream* stream) {
    *stream << c.name;
}

class DolbyVisionBaseLayer : public testing::TestWithParam<BaseLayerCase> {};

// The base layer renders as the stream would without its Dolby Vision box (the RPU is left to the decoder,
// which passes over it), as its configuration says what the base layer is, and the file's report says so.
// The H.264 output states no Dolby Vision of its own.
TEST_P(DolbyVisionBaseLayer, RendersLikeThePlainStreamAndSaysSo) {
    BaseLayerCase const& c = GetParam();
    ScratchFolder folder;
    fs::path const source = folder / "dolby.mov";
    fs::path const plain = folder / "plain.mov";
    HdrChart::WriteChart(source, c.chart);
    HdrChart::WriteChart(plain, Chart(c.plain, std::nullopt));
    std::vector<std::string> const sourceEntry = HdrChart::SampleEntryTypes(source);
    if (!c.chart.dolbyVision->entryType.empty()) {
        ASSERT_EQ(sourceEntry.front(), c.chart.dolbyVision->entryType);
    }
    ASSERT_NE(std::find(sourceEntry.begin(), sourceEntry.end(), c.chart.dolbyVision->type),
              sourceEntry.end());

    Report const converted = ConvertAlone(source, folder / "dolby");
    Report const reference = ConvertAlone(plain, folder / "plain");
    ASSERT_EQ(converted.state, Report::State::Converted) << converted.reason;
    ASSERT_EQ(reference.state, Report::State::Converted) << reference.reason;
    EXPECT_NE(std::find(converted.notes.begin(), converted.notes.end(), c.note), converted.notes.end())
        << testing::PrintToString(converted.notes);
    EXPECT_TRUE(reference.notes.empty()) << testing::PrintToString(reference.notes);

    HdrChart::Video const video = HdrChart::DecodeVideo(converted.output);
    HdrChart::Video const expected = HdrChart::DecodeVideo(reference.output);
    ASSERT_EQ(video.frames.size(), expected.frames.size());
    EXPECT_EQ(video.transfer, expected.transfer);
    EXPECT_EQ(video.primaries, expected.primaries);
    EXPECT_LE(LargestDifferenceOfPatches(video, expected), 1);
    std::vector<std::string> const outputEntry = HdrChart::SampleEntryTypes(converted.output);
    EXPECT_EQ(outputEntry.front(), "avc1");
    for (char const* type : {"dvcC", "dvvC", "dvwC"}) {
        EXPECT_EQ(std::find(outputEntry.begin(), outputEntry.end(), type), outputEntry.end()) << type;
    }
}

DolbyVisionBox Box(int profile, int compatibility, std::string entryType = {}) {
    return {profile > 7 ? "dvvC" : "dvcC", profile, compatibility, std::move(entryType)};
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DolbyVisionBaseLayer,
    testing::Values(BaseLayerCase{"HLG", Chart(Transfer::HLG, Box(8, 4)), Transfer::HLG,
                                  "Dolby Vision: rendered from its HLG base layer"},
                    BaseLayerCase{"HLGInADolbyVisionSampleEntry", Chart(Transfer::HLG, Box(8, 4, "dvh1")),
                                  Transfer::HLG, "Dolby Vision: rendered from its HLG base layer"},
                    // The configuration alone says the base layer is HLG: it is rendered as HLG all the same.
                    BaseLayerCase{"HLGWithoutColourTags", Chart(Transfer::HLG, Box(8, 4, "dvhe"), false),
                                  Transfer::HLG, "Dolby Vision: rendered from its HLG base layer"},
                    BaseLayerCase{"HDR10", Chart(Transfer::PQ, Box(8, 1)), Transfer::PQ,
                                  "Dolby Vision: rendered from its HDR10 base layer"},
                    BaseLayerCase{"SDR", Chart(Transfer::SDR, Box(8, 2)), Transfer::SDR,
                                  "Dolby Vision: converted from its SDR base layer"}),
    [](testing::TestParamInfo<BaseLayerCase> const& info) { return info.param.name; });

// Profile 5 codes its pictures in a signal only Dolby Vision's own reshaping turns into colour: shown as they
// are, they come out green and purple. So is any base layer compatible with nothing.
TEST(DolbyVisionVideo, WithoutACompatibleBaseLayerFailsWithTheReason) {
    struct Case {
        DolbyVisionBox box;
        char const* reason;
    };
    for (Case const& c :
         {Case{Box(5, 0),
               "Dolby Vision profile 5 video is not converted: it has no HDR10, HLG or SDR base layer"},
          Case{Box(8, 0),
               "Dolby Vision profile 8 video is not converted: it has no HDR10, HLG or SDR base layer"}}) {
        ScratchFolder folder;
        fs::path const source = folder / "dolby.mov";
        HdrChart::WriteChart(source, Chart(Transfer::PQ, c.box));
        Report const report = ConvertAlone(source, folder / "out");
        EXPECT_EQ(report.state, Report::State::Failed) << c.reason;
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_FALSE(fs::exists(folder / "out" / "dolby.mov"));
    }
}

// Nor is such video's thumbnail its green and purple picture: there is none, while the base layer of a
// compatible stream gives one.
TEST(DolbyVisionVideo, HasAThumbnailOnlyWithACompatibleBaseLayer) {
    ScratchFolder folder;
    fs::path const compatible = folder / "hlg.mov";
    fs::path const incompatible = folder / "profile5.mov";
    HdrChart::WriteChart(compatible, Chart(Transfer::HLG, Box(8, 4)));
    HdrChart::WriteChart(incompatible, Chart(Transfer::PQ, Box(5, 0)));
    fs::create_directories(folder / "thumbnails");
    std::string const thumbnails = (folder / "thumbnails").string();
    EXPECT_NE(HEIC::MakeVideoThumbnail(compatible.string(), thumbnails), "");
    EXPECT_EQ(HEIC::MakeVideoThumbnail(incompatible.string(), thumbnails), "");
}

} // namespace
