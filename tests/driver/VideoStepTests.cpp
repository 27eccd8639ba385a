/*
 * Runs videos through the real converter and inspects what comes out, then checks the rules behind
 * it on their own. A fixture test takes a corpus clip or writes one, converts it into an empty
 * folder while a callback collects the progress reports, and probes the output through FFmpeg, the
 * project's box parser or command-line tools. Absent corpus clips or tools lead to a skip, placed
 * as late as possible so that the checks before it still count. The later suites call the size,
 * filter, bit rate, encoder choice and progress functions directly, without a conversion.
 */
#include "common/FileTimes.hpp"
#include "driver/ConverterIMPL.hpp"
#include "movie/MovieBox.hpp"
#include "movie/TopLevelBoxes.hpp"
#include "movie/TrackBoxes.hpp"
#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoProbe.hpp"
#include "transcode/VideoProgressContext.hpp"

#include "../ToolOutput.hpp"
#include "MediaFixtures.hpp"

#include "HEIC/Converter.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Params = HEIC::Converter::ConversionParams;
namespace fs = std::filesystem;

// ConversionParams stores the format as a plain integer, so the enumerators are converted once
// here.
constexpr auto MOV = static_cast<std::int32_t>(Params::VideoFormat::MOV);
constexpr auto MP4 = static_cast<std::int32_t>(Params::VideoFormat::MP4);

// Quality 70 is a fixed middle value for tests that do not look at the bit rate; the one that does
// sets its own. A downscale of 0 keeps the source's size.
Params VideoParams(std::int32_t videoFormat, float downscale = 0.0f) {
    Params params;
    params.videoFormat = videoFormat;
    params.videoQuality = 70;
    params.videoDownscale = downscale;
    return params;
}

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string Read(fs::path const& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(fs::path const& folder) {
    std::vector<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// What the tool prints for the arguments and the file, or nothing when the tool is not installed.
std::optional<std::string> ToolOutput(std::string const& tool, std::string const& arguments,
                                      fs::path const& path) {
    if (!Tools::HasTool(tool)) {
        return std::nullopt;
    }
    // The path always comes last, which callers have to allow for in their arguments. The single
    // quotes keep a path with spaces in one piece; the path must not contain such a quote itself.
    return Tools::CommandOutput(tool + " " + arguments + " '" + path.string() + "'");
}

// The entries of the first video stream as ffprobe reads them ("codec,width,height" unless asked for
// others), or nothing when ffprobe is missing.
std::optional<std::string> ProbeVideoStream(fs::path const& path,
                                            std::string const& entries = "codec_name,width,height") {
    std::optional<std::string> result = ToolOutput(
        "ffprobe", "-v error -select_streams v:0 -show_entries stream=" + entries + " -of csv=p=0", path);
    // ffprobe's csv output ends in a newline and sometimes in a comma before it. Both are
    // stripped, so that "h264,1280,720" can be compared as a whole.
    while (result && !result->empty() && (result->back() == '\n' || result->back() == ',')) {
        result->pop_back();
    }
    return result;
}

// The major brand of the file type box at the start of the file, or "" without one.
std::string MajorBrand(fs::path const& path) {
    std::string const bytes = Read(path);
    // The box starts with a 4-byte size, then the type at offset 4 and the brand at offset 8. The
    // length is tested first because compare throws when its start lies beyond the end of the
    // string.
    return bytes.size() >= 12 && bytes.compare(4, 4, "ftyp") == 0 ? bytes.substr(8, 4) : "";
}

// Lists the types in file order, which lets a test tell whether the movie box comes before the
// media data.
std::vector<std::string> TopLevelTypes(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> types;
    for (HEIC::TopLevelBox const& box : HEIC::ReadTopLevelBoxes(file)) {
        types.push_back(box.type);
    }
    return types;
}

// The movie box's children of the type, header included, as bytes.
std::vector<std::string> MovieChildren(fs::path const& path, std::string const& type) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> children;
    for (HEIC::TopLevelBox const& box : HEIC::ReadTopLevelBoxes(file)) {
        if (box.type != "moov") {
            continue;
        }
        std::vector<std::uint8_t> const bytes = HEIC::ReadBoxBytes(file, box);
        // Held by name: a range-for keeps only its last temporary alive, not the parsed list it came from.
        std::vector<HEIC::MovieBox> const movie = HEIC::MovieBox::ParseAll(bytes);
        // The bytes include the movie box's own header, so parsing them gives a list whose first
        // element is the movie box itself, and the wanted boxes are its children.
        for (HEIC::MovieBox const& child : movie.front().children) {
            if (child.type == type) {
                std::vector<std::uint8_t> written;
                // Serialised again because the parsed child holds its contents in fields; as
                // bytes, two files' boxes can be compared with a plain equality.
                child.AppendTo(written);
                children.emplace_back(written.begin(), written.end());
            }
        }
    }
    return children;
}

// One call of the progress callback. The increment is in percentage points and adds to those
// before it, so the increments of a batch with one file come to 100.
struct Report {
    double increment;
    std::string message;
};

// Runs one batch through a real converter into a fresh destination folder.
class VideoStepTests : public testing::Test {
protected:
    // The process ID and the test's name keep tests that run in parallel out of each other's
    // folders. The name of a parameterised test contains a slash, so its folder lies one level
    // deeper, which create_directories copes with. An old folder of the same name is removed
    // first, since the tests list the output folder's exact contents.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("VideoStepTests-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "in");
        fs::create_directories(folder / "out");
        converter.SetProgressCallback([this](double increment, std::string const& message) {
            // Guards the list in case reports arrive from several threads. Messages and Total read
            // it without the lock, so they belong after Convert has returned.
            std::lock_guard lock(mutex);
            reports.push_back({increment, message});
        });
    }
    void TearDown() override { fs::remove_all(folder); }

    static fs::path Corpus(std::string const& name) { return fs::path(HEIC_CORPUS_DIR) / "videos" / name; }

    // The batch's failure text, or "" when every file converted.
    std::string Convert(fs::path const& source, Params const& params) {
        return ConvertWith(converter, source, params);
    }
    // Takes the converter as an argument so that a test can bring its own, as the cancellation
    // test does. A runtime_error becomes its text; another kind of exception passes through and
    // fails the test.
    std::string ConvertWith(HEIC::Converter& with, fs::path const& source, Params const& params) {
        try {
            with.Convert({HEIC::Path(source.string())}, HEIC::Path(Out().string()), params, true);
        } catch (std::runtime_error const& error) {
            return error.what();
        }
        return "";
    }
    fs::path Out() const { return folder / "out"; }
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (Report const& report : reports) {
            messages.push_back(report.message);
        }
        return messages;
    }
    // Adds up the increments. Tests expect 100 after a failure or a cancellation too, since a file
    // that stops early must still fill its part of the progress bar.
    double Total() const {
        return std::accumulate(reports.begin(), reports.end(), 0.0,
                               [](double sum, Report const& report) { return sum + report.increment; });
    }

    fs::path folder;
    HEIC::Converter converter;
    std::mutex mutex;
    std::vector<Report> reports;
};

TEST_F(VideoStepTests, AVideoThatIsNotHEVCKeepsItsStreamsAndItsBytesInItsOwnContainer) {
    fs::path const source = Corpus("h264-720p-aac.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    for (std::int32_t const format : {MOV, MP4}) {
        std::string const outputName = format == MOV ? "h264-720p-aac.mov" : "h264-720p-aac.mp4";
        // The fixture's converter and list serve both rounds, so the reports of the round before
        // have to go.
        reports.clear();
        // An output of an earlier run is replaced.
        std::ofstream(Out() / outputName) << "earlier output";
        EXPECT_EQ(Convert(source, VideoParams(format)), "");
        if (format == MOV) {
            // Same container and nothing to encode, so the output must equal the source byte for
            // byte.
            EXPECT_EQ(Read(Out() / outputName), Read(source)) << outputName;
        } else {
            // Into the other container without re-encoding: the same packets in an ISO MP4.
            EXPECT_EQ(MajorBrand(Out() / outputName), "isom");
            // The movie box comes before the media data, so a player can start before it has the
            // whole file.
            EXPECT_EQ(TopLevelTypes(Out() / outputName),
                      (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
            auto const sourceStreams = MediaFixtures::ProbeStreams(source);
            auto const streams = MediaFixtures::ProbeStreams(Out() / outputName);
            // Asserted before the loop, which indexes both lists by the same number.
            ASSERT_EQ(streams.size(), sourceStreams.size());
            for (std::size_t index = 0; index < streams.size(); ++index) {
                EXPECT_EQ(streams[index].codec, sourceStreams[index].codec);
                EXPECT_EQ(streams[index].frames, sourceStreams[index].frames);
            }
        }
        // Exactly three messages and no percentages: nothing is encoded here, so there is no
        // progress in between.
        EXPECT_EQ(Messages(), (std::vector<std::string>{"h264-720p-aac.mov - Checking video file",
                                                        "h264-720p-aac.mov - Converting video file",
                                                        "h264-720p-aac.mov - Successful"}));
        EXPECT_DOUBLE_EQ(Total(), 100.0);
        EXPECT_EQ(HEIC::Path((Out() / outputName).string()).ModificationTime(),
                  HEIC::Path(source.string()).ModificationTime());
        // Removed so that the listing below must come out empty, which shows that no other file
        // was left, and so that the next format starts afresh.
        fs::remove(Out() / outputName);
        // No working or temporary file is left beside the output.
        EXPECT_TRUE(FolderNames(Out()).empty());
    }
}

// The output takes the times the source had before the step read it, to the nanosecond.
TEST_F(VideoStepTests, TheOutputTakesTheSourcesTimesToTheNanosecond) {
    fs::path const corpus = Corpus("h264-720p-aac.mov");
    if (!fs::exists(corpus)) {
        GTEST_SKIP() << "corpus video missing: " << corpus;
    }
    fs::path const source = folder / "in" / "clip.mov";
    fs::copy_file(corpus, source);
    // The nanosecond parts use nine digits, so a time that was cut to microseconds or seconds on
    // the way would not match. Access and modification differ to catch a swap.
    timespec const access{1'500'000'000, 123'456'789};
    timespec const modification{1'600'000'000, 987'654'321};
    for (std::int32_t const format : {MOV, MP4}) {
        // Each conversion's read moves the source's access time on.
        HEIC::FileTimes({1'400'000'000, 0}, access, modification).ApplyTo(HEIC::Path(source.string()));
        fs::path const output = Out() / (format == MOV ? "clip.mov" : "clip.mp4");
        EXPECT_EQ(Convert(source, VideoParams(format)), "");
        HEIC::FileTimes const written = HEIC::FileTimes::Of(HEIC::Path(output.string()));
        EXPECT_EQ(written.GetAccess().tv_sec, access.tv_sec) << output;
        EXPECT_EQ(written.GetAccess().tv_nsec, access.tv_nsec) << output;
        EXPECT_EQ(written.GetModification().tv_sec, modification.tv_sec) << output;
        EXPECT_EQ(written.GetModification().tv_nsec, modification.tv_nsec) << output;
    }
}

TEST_F(VideoStepTests, AnMP4ThatIsNotHEVCIsCopiedAsMP4AndRemuxedAsMov) {
    fs::path const source = folder / "in" / "clip.mp4";
    ASSERT_NO_THROW(MediaFixtures::WriteClip(source, 5));
    EXPECT_EQ(Convert(source, VideoParams(MP4)), "");
    // Asking for the container the clip already has gives an exact copy, while asking for the
    // other one writes a new file around the same five frames.
    EXPECT_EQ(Read(Out() / "clip.mp4"), Read(source));
    EXPECT_EQ(Convert(source, VideoParams(MOV)), "");
    // A brand is four characters long, so the QuickTime one is padded with two spaces.
    EXPECT_EQ(MajorBrand(Out() / "clip.mov"), "qt  ");
    EXPECT_EQ(MediaFixtures::VideoFrameCount(Out() / "clip.mov"), 5);
    EXPECT_EQ(FolderNames(Out()), (std::vector<std::string>{"clip.mov", "clip.mp4"}));
}

TEST_F(VideoStepTests, AMovThatIsNotAVideoFailsAndLeavesNothing) {
    fs::path const source = folder / "in" / "notes.mov";
    std::ofstream(source) << "these are notes, not a movie";
    // A file from an earlier run under the output name stays as it was.
    std::ofstream(Out() / "notes.mov") << "earlier output";

    // The failure appears in two forms: the exception of the batch carries the reason, while the
    // progress message just says that the file failed. There is no "Converting" message, because
    // the file is turned down while it is being checked.
    EXPECT_EQ(Convert(source, VideoParams(MOV)), "Failed to convert notes.mov: Cannot open the video file");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"notes.mov - Checking video file", "notes.mov - Failed"}));
    EXPECT_DOUBLE_EQ(Total(), 100.0);
    // The output name was taken before the run. A failed conversion must neither remove nor
    // truncate that file, so its name and its content are both checked.
    EXPECT_EQ(FolderNames(Out()), std::vector<std::string>{"notes.mov"});
    EXPECT_EQ(Read(Out() / "notes.mov"), "earlier output");
}

// The stream field is what ffprobe should print for the output, as codec, width and height. The
// source is a name in the corpus folder.
struct HEVCCase {
    std::string source;
    std::int32_t format;
    float downscale;
    std::string outputName;
    std::string stream;
};

void PrintTo(HEVCCase const& hevc, std::ostream* stream) {
    *stream << hevc.outputName << " at " << hevc.downscale;
}

class HEVCVideos : public VideoStepTests, public testing::WithParamInterface<HEVCCase> {};

TEST_P(HEVCVideos, BecomeH264AtTheScaledSize) {
    fs::path const source = Corpus(GetParam().source);
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    EXPECT_EQ(Convert(source, VideoParams(GetParam().format, GetParam().downscale)), "");
    // Only the output: the muxer's temporary is gone.
    EXPECT_EQ(FolderNames(Out()), std::vector<std::string>{GetParam().outputName});
    // Encoding reports many fractional increments, whose sum carries rounding errors, hence the
    // tolerance.
    EXPECT_NEAR(Total(), 100.0, 1e-9);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, GetParam().source + " - Successful");
    EXPECT_EQ(HEIC::Path((Out() / GetParam().outputName).string()).ModificationTime(),
              HEIC::Path(source.string()).ModificationTime());
    std::optional<std::string> const stream = ProbeVideoStream(Out() / GetParam().outputName);
    if (!stream) {
        // Reached after the checks that need no tool, so a machine without ffprobe still tests the
        // names, the progress and the times.
        GTEST_SKIP() << "ffprobe is not installed: the output's stream is not checked";
    }
    EXPECT_EQ(*stream, GetParam().stream);
}

// Downscale 1 divides the sides by the square root of two: 1920 becomes 1357.6 and then the even
// 1356, and the height follows the new width, 1080 * 1356 / 1920 = 762.75, to the nearest even
// number, 762.
INSTANTIATE_TEST_SUITE_P(
    VideoStepTests, HEVCVideos,
    testing::Values(HEVCCase{"hevc-1080p30-aac.mov", MOV, 0.0f, "hevc-1080p30-aac.mov", "h264,1920,1080"},
                    HEVCCase{"hevc-1080p30-aac.mov", MOV, 1.0f, "hevc-1080p30-aac.mov", "h264,1356,762"},
                    HEVCCase{"hevc-1080p30-aac.mov", MP4, 1.0f, "hevc-1080p30-aac.mp4", "h264,1356,762"},
                    // 10-bit frames reach the 8-bit encoder through the filters.
                    HEVCCase{"hevc-720p-10bit.mp4", MP4, 0.0f, "hevc-720p-10bit.mp4", "h264,1280,720"}),
    [](testing::TestParamInfo<HEVCCase> const& info) { return "case" + std::to_string(info.index); });

// The pixels of the corpus clip are a test pattern: its tags and the path it takes are what it shows. The
// rendering itself is measured on a chart by the HDR suites.
TEST_F(VideoStepTests, AnHLGVideoIsRenderedAsSdrTaggedBT709AndSaysSo) {
    fs::path const source = Corpus("hevc-720p-hlg.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    EXPECT_EQ(Convert(source, VideoParams(MOV)), "");
    std::vector<std::string> const messages = Messages();
    // Makes sure that index 1 exists and is not also the last message.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[1], "hevc-720p-hlg.mov - Converting video file (HDR converted to SDR)");
    EXPECT_EQ(messages.back(), "hevc-720p-hlg.mov - Successful (HDR converted to SDR)");
    EXPECT_NEAR(Total(), 100.0, 1e-9);
    std::optional<std::string> const stream =
        ProbeVideoStream(Out() / "hevc-720p-hlg.mov",
                         "codec_name,pix_fmt,color_range,color_primaries,color_transfer,color_space");
    if (!stream) {
        GTEST_SKIP() << "ffprobe is not installed: the output's colour is not checked";
    }
    // "tv" is FFmpeg's name for limited range. Primaries, transfer and matrix must all say BT.709;
    // a leftover HLG tag would make players apply the HDR curve to a picture that has already been
    // rendered.
    EXPECT_EQ(*stream, "h264,yuv420p,tv,bt709,bt709,bt709");
}

// Phone clips often state their limited range and no primaries, transfer or matrix; the output says the
// same instead of nothing, in either container.
TEST_F(VideoStepTests, AVideoThatStatesOnlyItsRangeKeepsIt) {
    fs::path const source = Corpus("hevc-1080p30-aac.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    for (auto const& [format, name] :
         {std::pair{MOV, "hevc-1080p30-aac.mov"}, std::pair{MP4, "hevc-1080p30-aac.mp4"}}) {
        EXPECT_EQ(Convert(source, VideoParams(format)), "") << name;
        std::optional<std::string> const stream = ProbeVideoStream(
            Out() / name, "codec_name,color_range,color_primaries,color_transfer,color_space");
        if (!stream) {
            GTEST_SKIP() << "ffprobe is not installed: the output's colour is not checked";
        }
        // The unknown entries matter as much as the range: filling in BT.709 here would claim
        // something that the source never stated.
        EXPECT_EQ(*stream, "h264,tv,unknown,unknown,unknown") << name;
    }
}

// The rate the video step computes is the one the encoder is given: at quality 100 (twice the source's
// rate) and at 10 the written stream's rate comes within 30 % of it.
TEST_F(VideoStepTests, TheTargetBitRateReachesTheEncoder) {
    fs::path const source = Corpus("hevc-1080p30-aac.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    HEIC::VideoProbe const input = HEIC::ProbeVideo(source.string());
    // A source without a known rate would give a target of 0, and the comparison below would mean
    // nothing.
    ASSERT_GT(input.bitRate, 0);
    // The two ends of the quality scale differ by a factor of ten in their target, so an encoder
    // that ignored the number and used its own default could not pass both.
    for (std::uint32_t const quality : {100u, 10u}) {
        Params params = VideoParams(MOV);
        params.videoQuality = quality;
        ASSERT_EQ(Convert(source, params), "");
        // The same size is passed as output and source, so the area has no part in the target and
        // only the quality scales it.
        auto const target = static_cast<double>(
            HEIC::TargetVideoRate(quality, input.size, input.size, input.bitRate, input.tracks.front().timing)
                .bitRate);
        HEIC::VideoProbe const output = HEIC::ProbeVideo((Out() / "hevc-1080p30-aac.mov").string());
        EXPECT_EQ(output.size.width, input.size.width);
        EXPECT_NEAR(static_cast<double>(output.bitRate), target, 0.3 * target) << "quality " << quality;
    }
}

TEST_F(VideoStepTests, ACancelledVideoIsNoFailureAndLeavesNothing) {
    fs::path const source = Corpus("hevc-1080p30-aac.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    for (std::int32_t const format : {MOV, MP4}) {
        // A converter serves one batch: once cancelled it stays so.
        HEIC::Converter cancelling;
        // The fixture's callback belongs to the fixture's converter, so this one needs its own. It
        // records the message before cancelling, and it cancels from inside the callback, on
        // whatever thread the report comes from.
        cancelling.SetProgressCallback([&](double increment, std::string const& message) {
            reports.push_back({increment, message});
            // The opening bracket picks out a report with a percentage. The first "Converting
            // video file" message has none, so the cancellation lands once encoding is under way
            // and there is a partial output to clean up.
            if (message.find(" - Converting video file (") != std::string::npos) {
                cancelling.Cancel();
            }
        });
        reports.clear();
        // An empty text means that the batch threw no runtime_error: stopping on request is not an
        // error, even though the file's last message says "Failed".
        EXPECT_EQ(ConvertWith(cancelling, source, VideoParams(format, 2.0f)), "");
        EXPECT_TRUE(FolderNames(Out()).empty());
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().message, "hevc-1080p30-aac.mov - Failed");
        EXPECT_NEAR(Total(), 100.0, 1e-9);
    }
}

// The odd sizes phones record (screen recordings, edited and cropped clips) come through at exactly their
// size, and every downscale of them converts.
class OddSizedVideos
    : public VideoStepTests,
      public testing::WithParamInterface<std::tuple<HEIC::VideoSize, float, HEIC::VideoSize>> {};

TEST_P(OddSizedVideos, ConvertAtTheirSizeWithEvenSides) {
    // The tuple holds the source size, the downscale and the expected size, in this order.
    auto const [source, downscale, expected] = GetParam();
    fs::path const input = folder / "in" / "clip.mov";
    // The clip is generated at the wanted size, so these cases need no corpus.
    ASSERT_NO_THROW(MediaFixtures::WriteHEVCClip(input, 3, source.width, source.height));

    EXPECT_EQ(Convert(input, VideoParams(MOV, downscale)), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "clip.mov - Successful");
    auto const streams = MediaFixtures::ProbeStreams(Out() / "clip.mov");
    auto const* video = MediaFixtures::FindStream(streams, AVMEDIA_TYPE_VIDEO);
    // An assertion and not an expectation, as the pointer is dereferenced right after.
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, expected.width);
    EXPECT_EQ(video->height, expected.height);
    EXPECT_EQ(video->frames, 3);
}

// The size 67x35 loses one column and one row to become 66x34. At downscale 1 the width 67 becomes
// 47.4 and then 46, and the height is 46 * 35 / 67 = 24.03, hence 24.
INSTANTIATE_TEST_SUITE_P(
    VideoStepTests, OddSizedVideos,
    testing::Values(std::tuple(HEIC::VideoSize{1170, 2532}, 0.0f, HEIC::VideoSize{1170, 2532}),
                    std::tuple(HEIC::VideoSize{1080, 1920}, 1.0f, HEIC::VideoSize{762, 1354}),
                    std::tuple(HEIC::VideoSize{1080, 1920}, 2.0f, HEIC::VideoSize{540, 960}),
                    std::tuple(HEIC::VideoSize{600, 800}, 0.0f, HEIC::VideoSize{600, 800}),
                    // An odd side loses its last line, never resampled.
                    std::tuple(HEIC::VideoSize{67, 35}, 0.0f, HEIC::VideoSize{66, 34}),
                    std::tuple(HEIC::VideoSize{67, 35}, 1.0f, HEIC::VideoSize{46, 24})),
    [](auto const& info) { return "case" + std::to_string(info.index); });

TEST_F(VideoStepTests, ARotatedVideoKeepsItsSizeAndDisplayMatrix) {
    fs::path const source = Corpus("hevc-720p-rotate90.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    EXPECT_EQ(Convert(source, VideoParams(MOV)), "");
    auto const streams = MediaFixtures::ProbeStreams(Out() / "hevc-720p-rotate90.mov");
    auto const* video = MediaFixtures::FindStream(streams, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    // The stored picture stays landscape and the turn stays in the display matrix. If the pixels
    // were turned during the conversion, the sides would swap, and a matrix kept on top would turn
    // the picture twice.
    EXPECT_EQ(video->width, 1280);
    EXPECT_EQ(video->height, 720);
    ASSERT_TRUE(video->rotation.has_value());
    EXPECT_NEAR(*video->rotation, -90.0, 1e-6);
}

// The tags of a phone's movie that must survive the conversion, as FFmpeg reads them.
std::vector<std::string> const phoneKeys = {"creation_time",
                                            "com.apple.quicktime.creationdate",
                                            "com.apple.quicktime.location.ISO6709",
                                            "com.apple.quicktime.make",
                                            "com.apple.quicktime.model",
                                            "com.apple.quicktime.software",
                                            "com.apple.quicktime.content.identifier"};

// "CreateDate, GPSPosition, Make, Model, ContentIdentifier" as exiftool prints them, or nothing when
// exiftool is missing.
std::optional<std::string> ExiftoolSummary(fs::path const& path) {
    // Three times -s makes exiftool print bare values, one to a line, in the order asked for.
    return ToolOutput("exiftool",
                      "-s -s -s -QuickTime:CreateDate -GPSPosition -Make -Model -ContentIdentifier", path);
}

// A track without a language reads as "und" from an MP4 and as no tag from QuickTime.
std::string LanguageOf(MediaFixtures::Tags const& trackTags) {
    // Maps both forms to "und", so that a clip converted from one container to the other compares
    // equal.
    auto const language = trackTags.find("language");
    return language != trackTags.end() ? language->second : "und";
}

// The parameter is the output format, so the same checks run for both containers.
class KeptMetadata : public VideoStepTests, public testing::WithParamInterface<std::int32_t> {};

TEST_P(KeptMetadata, APhonesKeysAndTrackTagsSurvive) {
    fs::path const source = Corpus("hevc-1080p-apple-keys.mov");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    std::string const outputName =
        GetParam() == MOV ? "hevc-1080p-apple-keys.mov" : "hevc-1080p-apple-keys.mp4";
    EXPECT_EQ(Convert(source, VideoParams(GetParam(), 2.0f)), "");
    fs::path const output = Out() / outputName;

    MediaFixtures::Tags const sourceTags = MediaFixtures::ReadMovieTags(source);
    // Not const, since operator[] is used on it: a tag that is missing from the output reads as an
    // empty string and fails the comparison with its name, where at() would throw and end the
    // test.
    MediaFixtures::Tags outputTags = MediaFixtures::ReadMovieTags(output);
    for (std::string const& key : phoneKeys) {
        // Asserts that the source has the key, so that the comparison cannot pass because both
        // sides lack it.
        ASSERT_TRUE(sourceTags.contains(key)) << key;
        EXPECT_EQ(outputTags[key], sourceTags.at(key)) << key;
    }
    for (AVMediaType const type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        MediaFixtures::Tags const sourceTrack = MediaFixtures::ReadStreamTags(source, type);
        MediaFixtures::Tags outputTrack = MediaFixtures::ReadStreamTags(output, type);
        EXPECT_EQ(outputTrack["handler_name"], sourceTrack.at("handler_name"));
        EXPECT_EQ(LanguageOf(outputTrack), LanguageOf(sourceTrack));
    }
    // The index is at the front, so the movie streams.
    std::vector<std::string> const types = TopLevelTypes(output);
    // Two boxes are needed before index 1 may be read.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[1], "moov");
    EXPECT_EQ(MajorBrand(output), GetParam() == MOV ? "qt  " : "isom");

    std::optional<std::string> const exiftoolSource = ExiftoolSummary(source);
    if (!exiftoolSource) {
        GTEST_SKIP() << "exiftool is not installed: its reading of the output is not checked";
    }
    // One newline for each of the five tags asked for. A tag that exiftool did not find in the
    // source would print no line, and the equality below would then cover less than it seems to.
    EXPECT_EQ(std::count(exiftoolSource->begin(), exiftoolSource->end(), '\n'), 5) << *exiftoolSource;
    EXPECT_EQ(ExiftoolSummary(output), exiftoolSource);
}

INSTANTIATE_TEST_SUITE_P(VideoStepTests, KeptMetadata, testing::Values(MOV, MP4),
                         [](auto const& info) { return info.param == MOV ? "MOV" : "MP4"; });

// Android phones and cameras write the place and the device as user-data atoms rather than keys.
class KeptUserData : public VideoStepTests,
                     public testing::WithParamInterface<std::tuple<std::string, std::int32_t>> {};

TEST_P(KeptUserData, TheSourcesAtomsAndTrackLanguageSurvive) {
    auto const [sourceName, format] = GetParam();
    fs::path const source = folder / "in" / sourceName;
    // The tags go into a freshly written clip, so the test needs no corpus. The location is an ISO
    // 6709 string, latitude before longitude.
    MediaFixtures::Tags const movieTags = {
        {"location", "+37.7749-122.4194/"}, {"make", "samsung"}, {"model", "SM-S908B"}};
    ASSERT_NO_THROW(MediaFixtures::WriteTaggedHEVCClip(source, 3, movieTags, {{"language", "fra"}}));
    std::vector<std::string> const sourceUserData = MovieChildren(source, "udta");
    // One user-data box in the source is the precondition for the comparison below, which would
    // also hold for two empty lists.
    ASSERT_EQ(sourceUserData.size(), 1u);

    EXPECT_EQ(Convert(source, VideoParams(format)), "");
    fs::path const output = Out() / ("clip" + std::string(format == MOV ? ".mov" : ".mp4"));
    // Compares the whole box with its header, also when the container changes: the atoms are
    // carried over as they are and not translated into the other container's form.
    EXPECT_EQ(MovieChildren(output, "udta"), sourceUserData);
    MediaFixtures::Tags outputTags = MediaFixtures::ReadMovieTags(output);
    // The second check goes through FFmpeg, which shows that the atoms are not just present but
    // are read as the same place.
    EXPECT_EQ(outputTags["location"], MediaFixtures::ReadMovieTags(source).at("location"));
    MediaFixtures::Tags outputTrack = MediaFixtures::ReadStreamTags(output, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(outputTrack["language"], "fra");
}

// Two sources times two formats make four cases, so each container is converted to itself and to
// the other.
INSTANTIATE_TEST_SUITE_P(VideoStepTests, KeptUserData,
                         // QuickTime writes ©xyz, ©mak and ©mod; MP4 writes loci.
                         testing::Combine(testing::Values("clip.mov", "clip.mp4"), testing::Values(MOV, MP4)),
                         [](auto const& info) {
                             // Cuts off "clip." and leaves the extension, giving names like
                             // "movToMP4". A GoogleTest parameter name may not contain a dot.
                             return std::get<0>(info.param).substr(5) +
                                    (std::get<1>(info.param) == MOV ? "ToMOV" : "ToMP4");
                         });

// A short MP4 of the encoder's format, written by the ffmpeg command; false when the command is missing or
// has no such encoder.
bool WriteEncodedClip(fs::path const& path, std::string const& encoder) {
    // "command -v" succeeds when the shell finds the program; its output is thrown away to keep
    // the test log short.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        return false;
    }
    // A test pattern of 64x64 at 25 frames a second for 0.4 seconds, thus ten frames. The extra
    // option for libaom picks a fast preset, as AV1 encoding is slow otherwise.
    std::string const command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25:duration=0.4 -c:v " + encoder +
        (encoder == "libaom-av1" ? " -cpu-used 8" : "") + " '" + path.string() + "'";
    // An ffmpeg that lacks the encoder exits with an error, which the caller treats like a missing
    // program.
    return std::system(command.c_str()) == 0;
}

// One conversion of a codec other than HEVC. A null encoder selects the corpus clip as the source,
// and a non-empty failure is the reason expected after the file's name in the message.
struct OtherCodecCase {
    char const* name;
    // The encoder of a fixture, or none for the corpus clip.
    char const* encoder;
    std::int32_t format;
    // The batch's failure, or "" when the video becomes H.264.
    std::string failure;
};

// Prints the name of the case; the members are pointers and a string, whose raw bytes would say
// little in a failure.
void PrintTo(OtherCodecCase const& c, std::ostream* stream) {
    *stream << c.name;
}

class OtherCodecs : public VideoStepTests, public testing::WithParamInterface<OtherCodecCase> {};

// AV1 is converted like HEVC; a format that is neither converted nor H.264 says so by name, whatever the
// container asked for, and leaves nothing.
TEST_P(OtherCodecs, ConvertAV1AndNameTheFormatsThatAreNot) {
    OtherCodecCase const& c = GetParam();
    fs::path source = Corpus("androidx-sample_vvc.mp4");
    // Generated clips replace the corpus path chosen above. The existence of the corpus file
    // matters just for the cases without an encoder.
    if (c.encoder != nullptr) {
        source = folder / "in" / "clip.mp4";
        if (!WriteEncodedClip(source, c.encoder)) {
            GTEST_SKIP() << "ffmpeg cannot write " << c.encoder;
        }
    } else if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    std::string const failure = Convert(source, VideoParams(c.format));
    if (!c.failure.empty()) {
        EXPECT_EQ(failure, "Failed to convert " + source.filename().string() + ": " + c.failure);
        // The output folder was empty at the start, so an empty listing shows that the refusal
        // came without a stray or partial file.
        EXPECT_TRUE(FolderNames(Out()).empty());
        return;
    }
    // From here on a failure is unexpected. It is asserted so that a missing output does not lead
    // to further, misleading messages.
    ASSERT_EQ(failure, "");
    fs::path const output = Out() / (source.stem().string() + (c.format == MOV ? ".mov" : ".mp4"));
    std::optional<std::string> const stream = ProbeVideoStream(output);
    if (!stream) {
        GTEST_SKIP() << "ffprobe is not installed: the output's stream is not checked";
    }
    EXPECT_EQ(*stream, "h264,64,64");
}

// The refused formats appear with both containers, because a mere change of container could
// otherwise let them through without conversion.
INSTANTIATE_TEST_SUITE_P(
    VideoStepTests, OtherCodecs,
    testing::Values(OtherCodecCase{"AV1ToMOV", "libaom-av1", MOV, ""},
                    OtherCodecCase{"AV1ToMP4", "libaom-av1", MP4, ""},
                    OtherCodecCase{"VP9ToMOV", "libvpx-vp9", MOV, "VP9 video is not converted"},
                    OtherCodecCase{"VP9ToMP4", "libvpx-vp9", MP4, "VP9 video is not converted"},
                    OtherCodecCase{"VVCToMOV", nullptr, MOV, "VVC video is not converted"},
                    OtherCodecCase{"VVCToMP4", nullptr, MP4, "VVC video is not converted"}),
    [](auto const& info) { return std::string(info.param.name); });

// A movie of three video tracks of their own sizes and rates (HEVC, HEVC, H.264) and an AAC track, written
// by the ffmpeg command; false when the command is missing.
bool WriteSeveralTrackClip(fs::path const& path) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        return false;
    }
    // The tracks differ in size and rate so that a mix-up shows. At 0.4 seconds they have 10
    // frames (96x64 at 25), 2 frames (64x48 at 5) and 4 frames (80x48 at 10). The explicit -map
    // options fix the order that the test later relies on: three video streams, then the sound.
    std::string const command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -f lavfi -i "
        "testsrc2=size=64x48:rate=5:duration=0.4 -f lavfi -i testsrc2=size=80x48:rate=10:duration=0.4 -f "
        "lavfi "
        "-i sine=duration=0.4 -map 0 -map 1 -map 2 -map 3 -c:v:0 libx265 -c:v:1 libx265 -c:v:2 libx264 "
        "-pix_fmt yuv420p -x265-params log-level=error -tag:v:0 hvc1 -tag:v:1 hvc1 -c:a aac '" +
        path.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The output format and the downscale, which applies to the HEVC tracks and leaves the copied
// H.264 track alone.
struct SeveralTracksCase {
    std::int32_t format;
    float downscale;
};

class SeveralVideoTracks : public VideoStepTests, public testing::WithParamInterface<SeveralTracksCase> {};

// Each video track is converted at its own size and frame count; the H.264 one keeps its very packets.
TEST_P(SeveralVideoTracks, EachConvertsOnItsOwnAndH264IsCopied) {
    fs::path const source = folder / "in" / "tracks.mp4";
    if (!WriteSeveralTrackClip(source)) {
        GTEST_SKIP() << "ffmpeg is not installed: no clip of several video tracks";
    }
    EXPECT_EQ(Convert(source, VideoParams(GetParam().format, GetParam().downscale)), "");
    ASSERT_FALSE(reports.empty());
    // One final message for the file, not one for each track.
    EXPECT_EQ(reports.back().message, "tracks.mp4 - Successful");
    EXPECT_NEAR(Total(), 100.0, 1e-9);
    // Progress over several tracks goes forward only.
    EXPECT_TRUE(std::all_of(reports.begin(), reports.end(),
                            [](Report const& report) { return report.increment >= 0; }));

    fs::path const output = Out() / (GetParam().format == MOV ? "tracks.mov" : "tracks.mp4");
    auto const sourceStreams = MediaFixtures::ProbeStreams(source);
    auto const streams = MediaFixtures::ProbeStreams(output);
    // The output must have as many streams as the source, so the loop can index both and the sound
    // is found at the same place.
    ASSERT_EQ(streams.size(), sourceStreams.size());
    for (std::size_t index = 0; index < 3; ++index) {
        HEIC::VideoSize const own{sourceStreams[index].width, sourceStreams[index].height};
        // Index 2 is the H.264 track, which stays at its own size. The others are scaled from
        // their own sizes: at downscale 1 the 96x64 track becomes 66 wide, as 96 / 1.414 is 67.9
        // with 66 the even number below, and 66 * 64 / 96 = 44 high.
        HEIC::VideoSize const expected =
            index == 2 ? own : HEIC::ScaledVideoSize(own, GetParam().downscale, 2).value();
        EXPECT_EQ(streams[index].type, AVMEDIA_TYPE_VIDEO) << index;
        EXPECT_EQ(streams[index].codec, "h264") << index;
        EXPECT_EQ(streams[index].width, expected.width) << index;
        EXPECT_EQ(streams[index].height, expected.height) << index;
        EXPECT_EQ(streams[index].frames, sourceStreams[index].frames) << index;
    }
    EXPECT_EQ(streams[3].type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(streams[3].codec, "aac");
    // Picks the third video stream. A track that was encoded again would hardly keep the size of
    // every packet, so equal lists stand for copied packets.
    std::string const packetSizes = "-v error -select_streams v:2 -show_entries packet=size -of csv=p=0";
    std::optional<std::string> const copied = ToolOutput("ffprobe", packetSizes, output);
    if (!copied) {
        GTEST_SKIP() << "ffprobe is not installed: the copied track's packets are not checked";
    }
    EXPECT_FALSE(copied->empty());
    EXPECT_EQ(copied, ToolOutput("ffprobe", packetSizes, source));
}

INSTANTIATE_TEST_SUITE_P(VideoStepTests, SeveralVideoTracks,
                         testing::Values(SeveralTracksCase{MOV, 0.0f}, SeveralTracksCase{MP4, 0.0f},
                                         SeveralTracksCase{MOV, 1.0f}),
                         [](auto const& info) {
                             // Gives names like "MOVAtDownscale1"; the cast drops the fraction,
                             // whose dot would not be allowed in a test name.
                             return std::string(info.param.format == MOV ? "MOV" : "MP4") + "AtDownscale" +
                                    std::to_string(static_cast<int>(info.param.downscale));
                         });

class MotionPhotoVideo : public VideoStepTests, public testing::WithParamInterface<std::int32_t> {};

// A Pixel motion photo's video holds the motion beside two full-size top shots, each an HEVC track.
TEST_P(MotionPhotoVideo, ItsTwoHEVCTracksBecomeTwoH264Tracks) {
    fs::path const source = Corpus("androidx-mv_with_2_top_shots.mp4");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    EXPECT_EQ(Convert(source, VideoParams(GetParam())), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "androidx-mv_with_2_top_shots.mp4 - Successful");
    fs::path const output =
        Out() / (GetParam() == MOV ? "androidx-mv_with_2_top_shots.mov" : "androidx-mv_with_2_top_shots.mp4");
    struct Expected {
        int width;
        int height;
        std::int64_t frames;
    };
    // Both size and frame count differ between the two tracks, so a conversion that took one for
    // the other or merged them would be noticed.
    std::vector<Expected> const expected = {{1440, 1080, 53}, {2048, 1536, 2}};
    auto const streams = MediaFixtures::ProbeStreams(output);
    // At least as many, not exactly: the output may hold further streams after the two video
    // tracks.
    ASSERT_GE(streams.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(streams[index].type, AVMEDIA_TYPE_VIDEO) << index;
        EXPECT_EQ(streams[index].codec, "h264") << index;
        EXPECT_EQ(streams[index].width, expected[index].width) << index;
        EXPECT_EQ(streams[index].height, expected[index].height) << index;
        EXPECT_EQ(streams[index].frames, expected[index].frames) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(VideoStepTests, MotionPhotoVideo, testing::Values(MOV, MP4),
                         [](auto const& info) { return info.param == MOV ? "MOV" : "MP4"; });

// An HEVC clip whose sample entry also carries a layered view's configuration, as Apple's spatial videos
// do: FFmpeg decodes the base view and passes over the box.
void WriteSpatialClip(fs::path const& path) {
    MediaFixtures::WriteHEVCClip(path, 3, 64, 32);
    std::ifstream file(path, std::ios::binary);
    std::vector<HEIC::TopLevelBox> const boxes = HEIC::ReadTopLevelBoxes(file);
    // Later steps depend on this order. The movie box grows by 12 bytes, and as nothing follows
    // it, the media data stays where it is and the chunk offsets in the sample tables remain
    // valid.
    ASSERT_EQ(boxes.back().type, "moov") << "the muxer writes the movie box last";
    std::vector<HEIC::MovieBox> movie = HEIC::MovieBox::ParseAll(HEIC::ReadBoxBytes(file, boxes.back()));
    HEIC::MovieBox* table = &movie.front();
    // Walks down from the movie box, taking the first child of each type. The clip has just been
    // written with a video track, so the results are dereferenced without a check.
    for (char const* type : {"trak", "mdia", "minf", "stbl"}) {
        table = &*std::find_if(table->children.begin(), table->children.end(),
                               [type](HEIC::MovieBox const& child) { return child.type == type; });
    }
    auto const description = std::find_if(table->children.begin(), table->children.end(),
                                          [](HEIC::MovieBox const& child) { return child.type == "stsd"; });
    ASSERT_NE(description, table->children.end());
    // The one sample entry ends the description: the box goes at its end, and its size grows by it.
    std::vector<std::uint8_t> const layered = {0, 0, 0, 12, 'l', 'h', 'v', 'C', 1, 0xf0, 0, 0xfc};
    // The description's payload starts with 4 bytes of version and flags and 4 bytes of entry
    // count, so the first sample entry begins at offset 8.
    std::vector<std::uint8_t>& payload = description->payload;
    payload.insert(payload.end(), layered.begin(), layered.end());
    // The entry lies in the raw payload and is no child box, so its size has to be patched by
    // hand. With a single entry it runs from offset 8 to the end, added box included.
    std::uint32_t const entrySize = static_cast<std::uint32_t>(payload.size() - 8);
    for (int byte = 0; byte < 4; ++byte) {
        // Box sizes are big-endian: the shifts are 24, 16, 8 and 0, so the highest byte goes
        // first.
        payload[8 + byte] = static_cast<std::uint8_t>(entrySize >> (24 - 8 * byte));
    }
    // Keeps everything before the movie box unchanged and puts the rewritten movie box after it.
    // The file is read in full before it is opened again for writing, which truncates it.
    std::string bytes = Read(path).substr(0, boxes.back().offset);
    std::vector<std::uint8_t> written;
    movie.front().AppendTo(written);
    bytes.append(written.begin(), written.end());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(VideoStepTests, ASpatialVideoConvertsItsBaseViewAndSaysTheSecondWasLeftOut) {
    fs::path const source = folder / "in" / "spatial.mov";
    // An assertion inside a helper returns from the helper alone; this wrapper stops the test as
    // well, instead of converting a half-made clip.
    ASSERT_NO_FATAL_FAILURE(WriteSpatialClip(source));
    // The added box must not make the clip look as if it had a second track: the second view lives
    // inside the one video track.
    ASSERT_EQ(HEIC::ProbeVideo(source.string()).tracks.size(), 1u);
    EXPECT_TRUE(HEIC::ProbeVideo(source.string()).LeavesOutSecondView());

    EXPECT_EQ(Convert(source, VideoParams(MOV)), "");
    ASSERT_FALSE(reports.empty());
    // The note is part of the success message, since the video did convert and the user still has
    // to learn that something is missing from it.
    EXPECT_EQ(reports.back().message, "spatial.mov - Successful (second view of the spatial video left out)");
    auto const streams = MediaFixtures::ProbeStreams(Out() / "spatial.mov");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_EQ(streams[0].frames, 3);
}

// The counterpart of the test above: the same kind of clip without the added box must be converted
// without the note, so the note cannot simply come with every HEVC video.
TEST_F(VideoStepTests, AnHEVCClipWithoutALayeredViewHasNoSecondViewToLeaveOut) {
    fs::path const source = folder / "in" / "plain.mov";
    ASSERT_NO_THROW(MediaFixtures::WriteHEVCClip(source, 3, 64, 32));
    EXPECT_FALSE(HEIC::ProbeVideo(source.string()).LeavesOutSecondView());
    EXPECT_EQ(Convert(source, VideoParams(MOV)), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "plain.mov - Successful");
}

// The trak boxes of a movie file's movie box.
std::vector<HEIC::MovieBox> MovieTracks(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<HEIC::TopLevelBox> const boxes = HEIC::ReadLeadingTopLevelBoxes(file);
    auto const movie =
        std::find_if(boxes.begin(), boxes.end(), [](auto const& box) { return box.type == "moov"; });
    // A file without a movie box gives an empty list, which the callers' checks then report.
    if (movie == boxes.end()) {
        return {};
    }
    // The children are copied out of the parsed movie box, as the list they come from is a
    // temporary that ends with this statement.
    std::vector<HEIC::MovieBox> tracks =
        HEIC::MovieBox::ParseAll(HEIC::ReadBoxBytes(file, *movie)).front().children;
    std::erase_if(tracks, [](HEIC::MovieBox const& box) { return box.type != "trak"; });
    return tracks;
}

// The sample descriptions (stsd, header included) and reference types of the tracks that are neither
// video nor sound, in order.
std::vector<std::string> DataTrackDescriptions(std::vector<HEIC::MovieBox> const& tracks) {
    std::vector<std::string> descriptions;
    for (HEIC::MovieBox const& track : tracks) {
        std::string const handler = HEIC::HandlerType(track);
        if (handler != "vide" && handler != "soun") {
            std::vector<std::uint8_t> bytes;
            // Relies on each of these tracks having a sample table with a description, as the
            // format demands; neither result is checked before use.
            HEIC::SampleTable(track)->FindChild("stsd")->AppendTo(bytes);
            descriptions.emplace_back(bytes.begin(), bytes.end());
        }
    }
    return descriptions;
}

// The source and the output are named separately because the extension follows the format asked
// for.
struct DataTracksCase {
    char const* source;
    std::int32_t format;
    char const* outputName;
};

void PrintTo(DataTracksCase const& tracks, std::ostream* stream) {
    *stream << tracks.outputName;
}

class KeptDataTracks : public VideoStepTests, public testing::WithParamInterface<DataTracksCase> {};

// Apple's mebx tracks (with the keys of their sample entries) and Android's mett tracks come through with
// their samples, and their references still name the video track.
TEST_P(KeptDataTracks, KeepTheirSampleEntriesSamplesAndReferencesToTheVideo) {
    fs::path const source = Corpus(GetParam().source);
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus video missing: " << source;
    }
    EXPECT_EQ(Convert(source, VideoParams(GetParam().format)), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, std::string(GetParam().source) + " - Successful");
    fs::path const output = Out() / GetParam().outputName;

    std::vector<HEIC::MovieBox> const sourceTracks = MovieTracks(source);
    std::vector<HEIC::MovieBox> const tracks = MovieTracks(output);
    std::vector<std::string> const descriptions = DataTrackDescriptions(sourceTracks);
    // Without a data track in the source, the comparison below would hold for two empty lists.
    ASSERT_FALSE(descriptions.empty());
    EXPECT_EQ(DataTrackDescriptions(tracks), descriptions);
    std::vector<std::uint32_t> ids;
    for (HEIC::MovieBox const& track : tracks) {
        // Collected in the order of the tracks, so that a position in this list is also the
        // position of the track.
        ids.push_back(HEIC::TrackID(track).value());
    }
    // A set drops repeated values, so equal sizes mean that the IDs are distinct. Data tracks that
    // are added beside newly written ones could otherwise take an ID already in use, and a
    // reference would then be ambiguous.
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size()) << "track IDs repeat";
    for (HEIC::MovieBox const& track : tracks) {
        HEIC::MovieBox const* references = track.FindChild("tref");
        if (!references) {
            continue;
        }
        // The payload of a tref box is a row of boxes whose type names the kind of reference and
        // whose payload lists track IDs of 4 bytes each. One ID to a box is expected here.
        for (HEIC::MovieBox const& reference : HEIC::MovieBox::ParseAll(references->payload)) {
            ASSERT_EQ(reference.payload.size(), 4u) << reference.type;
            // Big-endian. The first byte is widened to unsigned before the shift, because a byte
            // is promoted to a signed int, where a shift by 24 can reach the sign bit.
            std::uint32_t const id = static_cast<std::uint32_t>(reference.payload[0]) << 24 |
                                     reference.payload[1] << 16 | reference.payload[2] << 8 |
                                     reference.payload[3];
            auto const target = std::find(ids.begin(), ids.end(), id);
            // An ID that belongs to no track would mean that the reference still carries the
            // source's numbering while the tracks got new IDs.
            ASSERT_NE(target, ids.end()) << reference.type;
            EXPECT_EQ(HEIC::HandlerType(tracks[static_cast<std::size_t>(target - ids.begin())]), "vide");
        }
    }

    // As a set: the samples now lie elsewhere, so the demuxer interleaves them anew, and a track written
    // first in the source comes after the muxed ones.
    auto const packetsOf = [](fs::path const& path) -> std::optional<std::multiset<std::string>> {
        // Each packet becomes a line of its time, its size and a hash of its content, so a sample
        // that was moved in time or altered does not match.
        std::optional<std::string> const listed =
            ToolOutput("ffprobe",
                       "-v error -select_streams d -show_entries packet=pts,size,data_hash "
                       "-show_data_hash MD5 "
                       "-of csv=p=0",
                       path);
        if (!listed) {
            return std::nullopt;
        }
        // A multiset and not a set: identical packets may occur more than once, and losing one of
        // them must show.
        std::multiset<std::string> lines;
        std::istringstream stream(*listed);
        for (std::string line; std::getline(stream, line);) {
            lines.insert(line);
        }
        return lines;
    };
    std::optional<std::multiset<std::string>> const sourcePackets = packetsOf(source);
    if (!sourcePackets) {
        GTEST_SKIP() << "ffprobe is not installed: the tracks' samples are not checked";
    }
    EXPECT_FALSE(sourcePackets->empty());
    EXPECT_EQ(packetsOf(output), sourcePackets);
    // Decodes the whole file into the null output and expects no error text. The output is named
    // before the input because the helper appends the path at the end.
    EXPECT_EQ(ToolOutput("ffmpeg", "-v error -f null - -i", output), "") << "the movie plays";
}

// Each clip with a data track goes to MOV; two of them go to MP4 as well, so the tracks are also
// carried from one container to the other in both directions.
INSTANTIATE_TEST_SUITE_P(
    VideoStepTests, KeptDataTracks,
    testing::Values(
        DataTracksCase{"photoprism-quicktime-hvc1.mov", MOV, "photoprism-quicktime-hvc1.mov"},
        DataTracksCase{"photoprism-quicktime-hvc1.mov", MP4, "photoprism-quicktime-hvc1.mp4"},
        DataTracksCase{"androidx-h265_with_metadata_track.mp4", MOV, "androidx-h265_with_metadata_track.mov"},
        DataTracksCase{"androidx-h265_with_metadata_track.mp4", MP4, "androidx-h265_with_metadata_track.mp4"},
        DataTracksCase{"androidx-mv_with_2_top_shots.mp4", MOV, "androidx-mv_with_2_top_shots.mov"}),
    [](auto const& info) { return "case" + std::to_string(info.index); });

// The width multiple is what the encoder asks of the width of a resampled picture; the height just
// has to be even.
struct SizeCase {
    HEIC::VideoSize source;
    float downscale;
    int widthMultiple;
    HEIC::VideoSize expected;
};

void PrintTo(SizeCase const& size, std::ostream* stream) {
    *stream << size.source.width << "x" << size.source.height << " at " << size.downscale
            << " in multiples of " << size.widthMultiple;
}

class ScaledSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ScaledSizes, DivideEachSideByTheSquareRootOfTwoPerStep) {
    std::optional<HEIC::VideoSize> const size =
        HEIC::ScaledVideoSize(GetParam().source, GetParam().downscale, GetParam().widthMultiple);
    // The optional is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, GetParam().expected.width);
    EXPECT_EQ(size->height, GetParam().expected.height);
}

// The height is taken from the rounded width, not from the original one. For 1000x562 at downscale
// 1 in multiples of 16, the width 707.1 becomes 704, and the height is 562 * 704 / 1000 = 395.6,
// whose nearest even number is 396. Computing it from 707.1 would give 397.4 and, for larger
// multiples, a visibly distorted picture.
INSTANTIATE_TEST_SUITE_P(
    VideoStepTests, ScaledSizes,
    testing::Values(
        SizeCase{{1920, 1080}, 0.0f, 2, {1920, 1080}}, SizeCase{{1920, 1080}, 1.0f, 2, {1356, 762}},
        SizeCase{{1920, 1080}, 2.0f, 2, {960, 540}}, SizeCase{{1280, 720}, 1.0f, 2, {904, 508}},
        // Phone sizes that are no multiple of 16 keep their size.
        SizeCase{{1080, 1920}, 0.0f, 2, {1080, 1920}}, SizeCase{{1080, 1350}, 0.0f, 2, {1080, 1350}},
        SizeCase{{1242, 2688}, 0.0f, 2, {1242, 2688}}, SizeCase{{1284, 2778}, 0.0f, 2, {1284, 2778}},
        SizeCase{{886, 1920}, 0.0f, 2, {886, 1920}}, SizeCase{{1082, 1920}, 0.0f, 2, {1082, 1920}},
        SizeCase{{1080, 1920}, 1.0f, 2, {762, 1354}}, SizeCase{{1080, 1920}, 2.0f, 2, {540, 960}},
        SizeCase{{1079, 1919}, 0.0f, 2, {1078, 1918}},
        // An encoder working in macroblocks gets a width of whole ones once the picture is
        // resampled, but the source's size when it is not.
        SizeCase{{1920, 1080}, 1.0f, 16, {1344, 756}}, SizeCase{{1000, 562}, 1.0f, 16, {704, 396}},
        SizeCase{{1000, 562}, 0.0f, 16, {1000, 562}}),
    [](testing::TestParamInfo<SizeCase> const& info) { return "case" + std::to_string(info.index); });

TEST(VideoStepRules, EverySizeHasEvenSidesAndKeepsItsAspectRatio) {
    for (int const multiple : {2, 16}) {
        // The steps 89 and 97 are odd, so the sides alternate between odd and even and the grid
        // meets the four combinations of the two.
        for (int width = 97; width < 2900; width += 89) {
            for (int height = 101; height < 2900; height += 97) {
                for (float const downscale : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
                    std::optional<HEIC::VideoSize> const size =
                        HEIC::ScaledVideoSize({width, height}, downscale, multiple);
                    ASSERT_TRUE(size.has_value()) << width << "x" << height << " at " << downscale;
                    EXPECT_EQ(size->width % 2, 0);
                    EXPECT_EQ(size->height % 2, 0);
                    if (downscale == 0.0f) {
                        // Without a downscale at most one line goes from each side, also when the
                        // multiple is 16: an odd side loses one and an even side none.
                        EXPECT_EQ(width - size->width, width % 2);
                        EXPECT_EQ(height - size->height, height % 2);
                        continue;
                    }
                    EXPECT_EQ(size->width % multiple, 0);
                    // The exact height for the chosen width is at most 1 away from the nearest
                    // even number, so 1.0 is the tightest bound that rounding to even sides
                    // allows.
                    EXPECT_LE(std::abs(size->height - double(size->width) * height / width), 1.0)
                        << width << "x" << height << " at " << downscale << " gives " << size->width << "x"
                        << size->height;
                }
            }
        }
    }
}

TEST(VideoStepRules, NoSizeForAPictureWithoutOneOrADownscaleThatLeavesNone) {
    EXPECT_FALSE(HEIC::ScaledVideoSize({0, 1080}, 0.0f, 2));
    EXPECT_FALSE(HEIC::ScaledVideoSize({1920, 0}, 0.0f, 2));
    // A side of 1 has no even size below it but 0, so there is no size to return.
    EXPECT_FALSE(HEIC::ScaledVideoSize({1, 1080}, 0.0f, 2));
    // Downscale 30 divides by two to the power of 15, and 1920 / 32768 is less than one pixel.
    EXPECT_FALSE(HEIC::ScaledVideoSize({1920, 1080}, 30.0f, 2));
    // A negative downscale enlarges: 1920 times two to the power of 30 is far beyond the range of
    // a 32-bit integer.
    EXPECT_FALSE(HEIC::ScaledVideoSize({1920, 1080}, -60.0f, 2));
    // Not a number fails every comparison, so a range check written the wrong way round would let
    // it through.
    EXPECT_FALSE(HEIC::ScaledVideoSize({1920, 1080}, std::numeric_limits<float>::quiet_NaN(), 2));
}

TEST(VideoStepRules, TheSizeFilterCropsOddLinesAndScalesOtherwise) {
    // Equal sizes need no filter, and the empty string says so.
    EXPECT_EQ(HEIC::VideoSizeFilter({1080, 1920}, {1080, 1920}), "");
    EXPECT_EQ(HEIC::VideoSizeFilter({1079, 1920}, {1078, 1920}), "crop=w=1078:h=1920:x=0:y=0");
    // The crop starts at 0,0, so the dropped column is the rightmost and the dropped row the
    // lowest; the remaining pixels stay as they were.
    EXPECT_EQ(HEIC::VideoSizeFilter({1079, 1919}, {1078, 1918}), "crop=w=1078:h=1918:x=0:y=0");
    EXPECT_EQ(HEIC::VideoSizeFilter({1080, 1920}, {762, 1354}), "scale=w=762:h=1354");
    // Two columns fewer from an even side is a real change of size, so it is scaled. Cropping is
    // for the single odd line.
    EXPECT_EQ(HEIC::VideoSizeFilter({1080, 1920}, {1078, 1920}), "scale=w=1078:h=1920");
}

// The source's rate is multiplied by quality / 50 and by the ratio of the areas. Quality 100 at
// the same size doubles 1,000,000. Quality 50 leaves the rate alone, and a quarter of the area
// turns 8,000,000 into 2,000,000. An unknown rate of 0 stays 0.
TEST(VideoStepRules, BitRateFollowsAreaAndQuality) {
    HEIC::VideoTiming const timing{30.0, 2.0};
    EXPECT_EQ(HEIC::TargetVideoRate(100, {1920, 1080}, {1920, 1080}, 1'000'000, timing).bitRate, 2'000'000);
    EXPECT_EQ(HEIC::TargetVideoRate(50, {960, 540}, {1920, 1080}, 8'000'000, timing).bitRate, 2'000'000);
    EXPECT_EQ(HEIC::TargetVideoRate(70, {1920, 1080}, {1920, 1080}, 0, timing).bitRate, 0);
}

TEST(VideoStepRules, WithoutPlatformEncodersLibx264GetsPlanarYUV420) {
    // The choice depends on how the linked FFmpeg was built, so the expectation holds where
    // neither platform encoder is registered.
    if (avcodec_find_encoder_by_name("h264_videotoolbox") != nullptr ||
        avcodec_find_encoder_by_name("h264_mf") != nullptr) {
        GTEST_SKIP() << "this FFmpeg offers a platform H.264 encoder";
    }
    HEIC::H264Encoder const encoder = HEIC::ChooseH264Encoder();
    EXPECT_STREQ(encoder.name, "libx264");
    EXPECT_EQ(encoder.decoderPixelFormat, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(encoder.widthMultiple, 2);
}

// OnVideoProgress against a converter record that only collects reports.
class VideoProgress : public testing::Test {
protected:
    void SetUp() override {
        // Without a lock, since the tests call the progress function directly and on their own
        // thread.
        impl.progressCallback = [this](double increment, std::string const& message) {
            reports.push_back({increment, message});
        };
        context.progress = &impl;
        context.source = HEIC::Path("/in/clip.mov");
    }
    // Makes the next call fall outside the throttle interval.
    void LongAgo() { context.lastReportTime = HEIC::VideoProgressClock() - 1000; }
    // Makes the next call fall inside it.
    void JustNow() { context.lastReportTime = HEIC::VideoProgressClock() + 1000; }

    // Declared before the context, which holds a pointer to it, so it is destroyed after the
    // context.
    HEIC::Converter::IMPL impl;
    HEIC::VideoProgressContext context;
    std::vector<Report> reports;
};

TEST_F(VideoProgress, ReportsTheIncrementSinceTheLastReport) {
    // The first report has no predecessor, so it is not held back by the interval. A result of 0
    // tells the engine to go on.
    EXPECT_EQ(HEIC::OnVideoProgress(&context, 0.25), 0);
    LongAgo();
    EXPECT_EQ(HEIC::OnVideoProgress(&context, 0.6), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[0].increment, 25.0);
    EXPECT_EQ(reports[0].message, "clip.mov - Converting video file (25%)");
    // The second call reports the difference to the first, 60 - 25 = 35, so a listener can simply
    // add the increments up.
    EXPECT_DOUBLE_EQ(reports[1].increment, 35.0);
    EXPECT_EQ(reports[1].message, "clip.mov - Converting video file (60%)");
    EXPECT_DOUBLE_EQ(context.lastFraction, 0.6);
}

TEST_F(VideoProgress, ReportsAtMostOncePerInterval) {
    JustNow();
    EXPECT_EQ(HEIC::OnVideoProgress(&context, 0.5), 0);
    EXPECT_TRUE(reports.empty());
    // A report that is held back must not move the last fraction. The next report then covers the
    // skipped stretch as well, and no progress is lost from the sum.
    EXPECT_DOUBLE_EQ(context.lastFraction, 0.0);
}

TEST_F(VideoProgress, FractionsOutsideZeroToOneNeverLeaveTheFilesProgress) {
    for (double const fraction : {std::numeric_limits<double>::infinity(), std::nan(""), 1.7, -0.5}) {
        LongAgo();
        // Strange fractions must not stop the conversion, so the result stays 0 for each of them.
        EXPECT_EQ(HEIC::OnVideoProgress(&context, fraction), 0);
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "clip.mov - Converting video file (100%)");
    // The four calls leave two reports, at 100% and at 0%. Falling back is reported as a negative
    // increment that cancels the first one, so the sum always matches the last fraction.
    EXPECT_DOUBLE_EQ(reports[0].increment + reports[1].increment, 0.0);
    EXPECT_EQ(reports[1].message, "clip.mov - Converting video file (0%)");
}

TEST_F(VideoProgress, CancelStopsTheEngine) {
    impl.cancelled = true;
    // A result other than 0 asks the engine to stop. The flag set along with it lets the caller
    // tell a stop on request from an engine that failed.
    EXPECT_NE(HEIC::OnVideoProgress(&context, 0.3), 0);
    EXPECT_TRUE(context.stoppedByCancel);
}

} // namespace
