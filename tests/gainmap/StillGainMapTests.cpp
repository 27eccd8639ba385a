/*
 * Converts a chart of known HDR light to a still with the real converter and checks what a reader
 * of the output would see. Each test runs for PQ and for HLG, in a scratch folder of its own. The
 * main test rebuilds HDR light from the primary, the gain map and the parsed XMP and compares it
 * with the chart's nominal light. The others check the file through exiftool and make sure that
 * SDR-only outputs carry no trace of a gain map.
 */
#include "GainMapTestSupport.hpp"
#include "HdrChart.hpp"
#include "MediaFixtures.hpp"

#include "HEIC/Converter.hpp"
#include "gainmap/HdrgmXmp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace GainMapTests;
using HdrChart::Transfer;
using Params = HEIC::Converter::ConversionParams;

Params StillParams(Params::ImageFormat format, bool keepHDR) {
    Params params;
    params.imageFormat = static_cast<std::int32_t>(format);
    params.imageQuality = 95;
    // The light test expects the output at the chart's full width, so it depends on this value
    // leaving the size alone.
    params.imageDownscale = 0.0f;
    params.keepEXIF = true;
    params.keepHDR = keepHDR;
    return params;
}

// The chart as a HEIF still converted into folder/out; the path of the output.
fs::path ConvertChart(MediaFixtures::ScratchFolder const& folder, Transfer transfer, Params const& params) {
    fs::path const source = folder / "chart.heic";
    fs::create_directories(folder / "out");
    HdrChart::WriteStillChart(source, transfer, true);
    HEIC::Converter converter;
    converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()), params, true);
    // The path is derived from the source's name and the requested format, not from what the
    // converter reports, so callers have to check that the file is there.
    return folder / (params.imageFormat == static_cast<std::int32_t>(Params::ImageFormat::PNG)
                         ? "out/chart.png"
                         : "out/chart.jpg");
}

// Reads the first attribute of that name; the 2 skips the equals sign and the opening quote, and
// stod stops at the closing one. A missing attribute gives NaN, which fails any EXPECT_NEAR.
double XmpNumber(std::string const& xmp, std::string const& name) {
    std::size_t const at = xmp.find(name + "=\"");
    return at == std::string::npos ? std::nan("") : std::stod(xmp.substr(at + name.size() + 2));
}

// Expects linear light. The weights add up to 1, so a grey keeps its value.
double Luminance(std::array<double, 3> const& light) {
    return 0.2126 * light[0] + 0.7152 * light[1] + 0.0722 * light[2];
}

class StillGainMap : public testing::TestWithParam<Transfer> {};

// The reference white patches and the highlight are the boosted ones: the rendering puts reference white
// below SDR white and the highlight at it.
TEST_P(StillGainMap, UltraHdrReaderGetsTheChartsHdrLightBack) {
    MediaFixtures::ScratchFolder const folder;
    fs::path const output = ConvertChart(folder, GetParam(), StillParams(Params::ImageFormat::JPEG, true));
    std::optional<UltraHdrFile> const file = ReadUltraHdr(output);
    ASSERT_TRUE(file) << "no Ultra HDR JPEG";
    Bytes const bytes = ReadBytes(output.string());
    // The whole file goes in, gain map included. The width check below would notice if the smaller
    // map had been decoded in place of the primary.
    RgbPicture const primary = DecodeRgb(bytes.data(), bytes.size());
    RgbPicture const map = DecodeRgb(file->gainMapJpeg.data(), file->gainMapJpeg.size());
    ASSERT_EQ(primary.width, HdrChart::width);
    // One pixel of tolerance allows for halving an odd size with either rounding.
    EXPECT_NEAR(map.width, primary.width / 2, 1);
    EXPECT_NEAR(map.height, primary.height / 2, 1);
    EXPECT_NE(file->gainMapXmp.find("hdrgm:Version=\"1.0\""), std::string::npos);
    EXPECT_FALSE(file->gainMapIso.empty());
    std::optional<HEIC::GainMapMetadata> const metadata = HEIC::ParseHdrgmXmp(file->gainMapXmp);
    ASSERT_TRUE(metadata);
    std::vector<HdrChart::Patch> const& patches = HdrChart::Patches();
    // The SDR rendering of HLG stands on zimg's HLG decode, which puts saturated red and magenta 13 to 15%
    // off the BT.2100 display light of a 1000 cd/m2 display; for HLG the greys and the highlight are held to
    // this chart's tolerance, and HdrStillTests holds every colour of both to that of the gain map per
    // channel.
    bool const colours = GetParam() == Transfer::PQ;
    int boosted = 0;
    for (std::size_t patch = 0; patch < patches.size(); ++patch) {
        std::array<double, 3> const& nominal = patches[patch].light;
        // Unequal channels mean a coloured patch, which is left out for HLG.
        if (!colours && (nominal[0] != nominal[1] || nominal[1] != nominal[2])) {
            continue;
        }
        auto const [x, y] = HdrChart::PatchCentre(patch);
        std::array<double, 3> const light = UltraHdrLight(primary, map, *metadata, x, y);
        double const source = Luminance(patches[patch].light);
        double const sdr = Luminance(SrgbLight(primary, x, y));
        // Only patches whose source is at least 5% brighter than the SDR rendering are judged. A
        // source of 1.0 over an SDR 0.98 is skipped, as 1.05 * 0.98 is 1.029; over 0.6 it is
        // checked.
        if (source < 1.05 * sdr) {
            continue;
        }
        ++boosted;
        // The error is relative to the source: 4.7 for a nominal 4.926 is about 0.046 and passes.
        double const error = std::fabs(Luminance(light) - source) / source;
        EXPECT_LT(error, 0.05) << patches[patch].name;
        RecordProperty(patches[patch].name, std::to_string(error));
    }
    // Guards against the loop passing because it skipped everything: 1 white, 6 colours and 1
    // highlight for PQ, white and highlight alone for HLG.
    EXPECT_GE(boosted, colours ? 8 : 2) << "reference white (and its six colours) and the highlight";
    // log2(1000 / 203) is about 2.30 stops, so values from about 2.15 to 2.45 pass.
    EXPECT_NEAR(XmpNumber(file->gainMapXmp, "hdrgm:HDRCapacityMax"), std::log2(1000.0 / 203.0), 0.15);
}

TEST_P(StillGainMap, ExiftoolSeesTwoPicturesAndTheGainMapEntries) {
    MediaFixtures::ScratchFolder const folder;
    fs::path const output = ConvertChart(folder, GetParam(), StillParams(Params::ImageFormat::JPEG, true));
    // An empty version means that the tool did not run, so the test is skipped rather than failed.
    if (CommandOutput("exiftool -ver").empty()) {
        GTEST_SKIP() << "exiftool is not available";
    }
    // The -G1 option prints the group names that the second pattern looks for, and the quotes keep
    // a path with spaces in one piece.
    std::string const tags =
        CommandOutput("exiftool -a -G1 -MPF:NumberOfImages -XMP-hdrgm:all '" + output.string() + "'");
    EXPECT_TRUE(std::regex_search(tags, std::regex(R"(Number Of Images\s*: 2)"))) << tags;
    EXPECT_TRUE(std::regex_search(tags, std::regex(R"(\[XMP-hdrgm\]\s+Version\s*: 1\.0)"))) << tags;
}

// Without "Keep HDR", and in a PNG, the SDR rendering stands alone.
TEST_P(StillGainMap, NoHdrAndPngAreSdrOnly) {
    for (auto const& [format, keepHDR] :
         {std::pair{Params::ImageFormat::JPEG, false}, std::pair{Params::ImageFormat::PNG, true}}) {
        MediaFixtures::ScratchFolder const folder;
        fs::path const output = ConvertChart(folder, GetParam(), StillParams(format, keepHDR));
        // Must come first: a missing file reads as no bytes, and the checks for absence below
        // would then pass for nothing.
        ASSERT_TRUE(fs::exists(output));
        EXPECT_FALSE(HasMpf(output)) << output;
        Bytes const bytes = ReadBytes(output.string());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hdrgm"), std::string::npos) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Chart, StillGainMap, testing::Values(Transfer::PQ, Transfer::HLG),
                         [](testing::TestParamInfo<Transfer> const& info) {
                             // The name becomes part of the test's name and must be unique, so a
                             // further transfer needs its own case here.
                             return info.param == Transfer::PQ ? "PQ" : "HLG";
                         });

} // namespace
