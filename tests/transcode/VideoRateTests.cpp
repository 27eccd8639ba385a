/*
 * Checks the bit rates asked of the H.264 encoder, first as plain calculations and then on
 * converted files. Tables of cases feed the parameterised tests: one table fixes which level a
 * picture size and frame rate need, the next which rates follow from quality, sizes, source rate
 * and timing. The last test runs the whole converter and probes both files, because an encoder can
 * overshoot the rate it was asked for. The bound they share is twice the bit rate of the source.
 */
#include "transcode/H264Level.hpp"
#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoProbe.hpp"

#include "../ToolOutput.hpp"
#include "HEIC/Converter.hpp"
#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// The level is written as ten times its number, so 31 is level 3.1. A level of 0 expects that none
// fits.
struct LevelCase {
    HEIC::VideoSize size;
    double frameRate;
    int level;
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside the type.
// Failure messages then show a case as 1920x1080@30 instead of raw bytes.
void PrintTo(LevelCase const& c, std::ostream* out) {
    *out << c.size.width << "x" << c.size.height << "@" << c.frameRate;
}

class H264LevelChoice : public testing::TestWithParam<LevelCase> {};

TEST_P(H264LevelChoice, IsTheLowestThatHoldsTheSizeAndFrameRate) {
    LevelCase const& c = GetParam();
    std::optional<HEIC::H264Level> const level = HEIC::H264Level::LowestFor(c.size, c.frameRate);
    // An empty result is turned into 0, so that cases with and without a level compare in the same
    // way.
    EXPECT_EQ(level ? level->idc : 0, c.level);
}

// Sizes count in macroblocks of 16 by 16, rounded up: 1920x1080 is 120 by 68, or 8160, and at 60
// pictures a second 489,600. Level 4.1 allows 245,760 a second and 4.2 allows 522,240, hence 42.
// The side of 4096 is 256 macroblocks, and the longest side allowed is the square root of eight
// times the level's picture size: 256 for the 8192 macroblocks of level 4, but only 202 for the
// 5120 of level 3.2.
INSTANTIATE_TEST_SUITE_P(VideoRateTests, H264LevelChoice,
                         testing::Values(LevelCase{{1280, 720}, 30.0, 31}, LevelCase{{1920, 1080}, 30.0, 40},
                                         // 1080p at 60 needs more macroblocks a second than 4.1 has.
                                         LevelCase{{1920, 1080}, 60.0, 42}, LevelCase{{3840, 2160}, 30.0, 51},
                                         LevelCase{{3840, 2160}, 60.0, 52}, LevelCase{{7680, 4320}, 24.0, 60},
                                         LevelCase{{7680, 4320}, 60.0, 61},
                                         // An unknown frame rate checks the size alone.
                                         LevelCase{{3840, 2160}, 0.0, 51},
                                         // A picture of few macroblocks but one long side needs a higher
                                         // level than its area does.
                                         LevelCase{{4096, 64}, 30.0, 40},
                                         // Beyond every level: the encoder is left its own.
                                         LevelCase{{8192, 8192}, 30.0, 0},
                                         LevelCase{{7680, 4320}, 240.0, 0}));

struct RateCase {
    char const* what;
    // Bits per second; 0 stands for a source whose rate is unknown.
    std::int64_t sourceBitRate;
    HEIC::VideoSize source;
    HEIC::VideoSize output;
    // Frame rate, then length in seconds. The length sizes the buffer of a short clip: 25 Mbit/s
    // over 0.1 s is 2.5 Mbit.
    HEIC::VideoTiming timing;
    // A percentage that counts as at least 1 and at most 100: quality 0 on a 1 Mbit/s source still
    // expects 20,000, one percent of twice the source.
    std::uint32_t quality;
    // Average, peak, buffer and level, in that order. A 0 means that the value is left unset, not
    // that the encoder should aim for zero.
    HEIC::VideoRate expected;
};

void PrintTo(RateCase const& c, std::ostream* out) {
    *out << c.what;
}

class TargetRates : public testing::TestWithParam<RateCase> {};

TEST_P(TargetRates, StayWithinTwiceTheSourceAndTheLevel) {
    RateCase const& c = GetParam();
    HEIC::VideoRate const rate =
        HEIC::TargetVideoRate(c.quality, c.output, c.source, c.sourceBitRate, c.timing);
    // The comparisons are exact, so a change in rounding or in the order of the steps can fail
    // here.
    EXPECT_EQ(rate.bitRate, c.expected.bitRate);
    EXPECT_EQ(rate.maxBitRate, c.expected.maxBitRate);
    EXPECT_EQ(rate.bufferSize, c.expected.bufferSize);
    EXPECT_EQ(rate.level, c.expected.level);
    // A picture beyond every level has none of its own and is held to the highest level's rate
    // instead, as the 8192x8192 case is.
    std::int64_t const levelRate = HEIC::H264Level::LowestFor(c.output, c.timing.frameRate)
                                       .value_or(HEIC::H264Level::Highest())
                                       .maxBitRate;
    // These bounds are checked apart from the expected numbers, so a new case with a wrong
    // expectation can't quietly break them. Unset rates of 0 pass.
    for (std::int64_t const asked : {rate.bitRate, rate.maxBitRate}) {
        EXPECT_LE(asked, levelRate);
        // With an unknown source rate there is no double to compare with.
        if (c.sourceBitRate > 0) {
            EXPECT_LE(asked, 2 * c.sourceBitRate);
        }
    }
}

// High profile rates of the levels met below: 3.1 17.5 Mbit/s, 4 25 Mbit/s (a buffer of 31.25 Mbit), 5.1
// and 5.2 300 Mbit/s, 6 300 Mbit/s, 6.2 1000 Mbit/s. Only clips shorter than a second get a peak and a
// buffer.
INSTANTIATE_TEST_SUITE_P(
    VideoRateTests, TargetRates,
    testing::Values(
        RateCase{"1080p30 at quality 70: 1.4 times the source",
                 4'809'740,
                 {1920, 1080},
                 {1920, 1080},
                 {30.0, 2.0},
                 70,
                 {6'733'636, 0, 0, 40}},
        RateCase{"1080p30 at quality 100: twice the source",
                 4'809'740,
                 {1920, 1080},
                 {1920, 1080},
                 {30.0, 2.0},
                 100,
                 {9'619'480, 0, 0, 40}},
        // The phone clip of three pictures at 54 Mbit/s: level 4 bounds it, and quality scales below that.
        RateCase{"1080p30 beyond its level at quality 70",
                 54'283'491,
                 {1920, 1080},
                 {1920, 1080},
                 {29.98, 0.1},
                 70,
                 {17'500'000, 25'000'000, 2'500'000, 40}},
        RateCase{"1080p30 beyond its level at quality 35",
                 54'283'491,
                 {1920, 1080},
                 {1920, 1080},
                 {29.98, 0.1},
                 35,
                 {8'750'000, 25'000'000, 2'500'000, 40}},
        RateCase{"4K60 at quality 70",
                 40'000'000,
                 {3840, 2160},
                 {3840, 2160},
                 {60.0, 2.0},
                 70,
                 {56'000'000, 0, 0, 52}},
        RateCase{"4K60 downscaled to 1080p: a quarter of the area",
                 40'000'000,
                 {3840, 2160},
                 {1920, 1080},
                 {60.0, 2.0},
                 70,
                 {14'000'000, 0, 0, 42}},
        RateCase{"8K24 of eight pictures",
                 84'000'000,
                 {7680, 4320},
                 {7680, 4320},
                 {24.0, 0.333},
                 70,
                 {117'600'000, 168'000'000, 55'944'000, 60}},
        RateCase{"a picture beyond every level: twice the source, within the highest level's rate",
                 900'000'000,
                 {8192, 8192},
                 {8192, 8192},
                 {30.0, 2.0},
                 100,
                 {1'000'000'000, 0, 0, 0}},
        RateCase{"quality above 100 counts as 100",
                 1'000'000,
                 {1280, 720},
                 {1280, 720},
                 {30.0, 2.0},
                 500,
                 {2'000'000, 0, 0, 31}},
        RateCase{"quality 0 is the least rate, not the encoder's own",
                 1'000'000,
                 {1280, 720},
                 {1280, 720},
                 {30.0, 2.0},
                 0,
                 {20'000, 0, 0, 31}},
        RateCase{"a source without a rate leaves the average to the encoder, within its level",
                 0,
                 {1280, 720},
                 {1280, 720},
                 {30.0, 0.0},
                 70,
                 {0, 0, 0, 31}}));

struct ConversionCase {
    char const* what;
    // A corpus video, or none for the noisy clip.
    char const* corpusVideo;
    std::uint32_t quality;
};

void PrintTo(ConversionCase const& c, std::ostream* out) {
    *out << c.what;
}

class ConvertedRates : public testing::TestWithParam<ConversionCase> {};

// Converts one clip to MP4 and compares the probed rates of the two files. A missing corpus video
// or ffmpeg skips the case instead of failing it.
TEST_P(ConvertedRates, StayWithinTwiceTheSource) {
    ConversionCase const& c = GetParam();
    MediaFixtures::ScratchFolder const folder;
    fs::create_directories(folder / "out");
    fs::path source;
    if (c.corpusVideo) {
        source = fs::path(HEIC_CORPUS_DIR) / "videos" / c.corpusVideo;
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus video missing: " << source;
        }
    } else {
        if (!Tools::HasTool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed: no noisy clip to convert";
        }
        source = folder / "noise.mp4";
        // x264's average rate control alone made 3.5 times the rate of this clip.
        ASSERT_TRUE(MediaFixtures::WriteGeneratedHEVCClip(
            source, "testsrc2=size=640x360:rate=30,noise=alls=30:allf=t", 0.3, "-b:v 3M"));
    }
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mp4;
    params.videoQuality = c.quality;
    HEIC::Converter converter;
    converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()), params, true);
    HEIC::VideoProbe const input = HEIC::ProbeVideo(source.string());
    // The output keeps the source's base name with the extension .mp4. The noisy clip is itself an
    // .mp4, so only the separate out folder keeps the two paths apart.
    HEIC::VideoProbe const output =
        HEIC::ProbeVideo((folder / "out" / source.filename().replace_extension(".mp4")).string());
    // Stops here if the source rate is unknown, as the bound below would then be 0 and mean
    // nothing.
    ASSERT_GT(input.bitRate, 0);
    EXPECT_GT(output.bitRate, 0);
    EXPECT_LE(output.bitRate, 2 * input.bitRate);
}

// Quality 100 is the hardest setting for this bound: unless the level caps it, the target already
// is twice the source, which leaves no room for overshoot. Quality 70 aims at 1.4 times.
INSTANTIATE_TEST_SUITE_P(VideoRateTests, ConvertedRates,
                         testing::Values(ConversionCase{"noisy clip at quality 100", nullptr, 100},
                                         ConversionCase{"phone clip of three pictures at quality 70",
                                                        "androidx-h265_with_metadata_track.mp4", 70},
                                         ConversionCase{"phone clip of three pictures at quality 100",
                                                        "androidx-h265_with_metadata_track.mp4", 100},
                                         ConversionCase{"2 s 1080p clip at quality 70",
                                                        "hevc-1080p30-aac.mov", 70}));

} // namespace
