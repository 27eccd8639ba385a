// What FFmpeg says about a file reaches that file's notes: the warnings and errors of its demuxer, decoders
// and encoders, from whichever thread FFmpeg writes them, without FFmpeg's chatter.
#include "common/FileNotes.hpp"
#include "ffmpeg/FFmpegLog.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

#include "HEIC/Converter.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LineCase {
    int level;
    char const* message;
    std::optional<std::string> note;
};

class FFmpegNoteTests : public testing::TestWithParam<LineCase> {};

} // namespace

TEST_P(FFmpegNoteTests, KeepWarningsAndErrorsAndDropTheChatter) {
    EXPECT_EQ(HEIC::FFmpegNote("decoder", GetParam().level, GetParam().message), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FFmpegNoteTests,
    testing::Values(
        LineCase{AV_LOG_WARNING, "Could not find ref with POC 7\n",
                 "FFmpeg's decoder: Could not find ref with POC 7"},
        LineCase{AV_LOG_ERROR, "  PPS id out of range: 3 \n", "FFmpeg's decoder: PPS id out of range: 3"},
        // libx264's settings and statistics, and everything else below a warning.
        LineCase{AV_LOG_INFO, "using cpu capabilities: MMX2 SSE2Fast\n", std::nullopt},
        LineCase{AV_LOG_VERBOSE, "frame I:1 Avg QP:20.00\n", std::nullopt},
        // Advice on the thread count the library chose, which says nothing about the file.
        LineCase{AV_LOG_WARNING,
                 "Application has requested 22 threads. Using a thread count greater than 16 is not "
                 "recommended.\n",
                 std::nullopt},
        LineCase{AV_LOG_WARNING, " \n", std::nullopt}));

// Frame and slice threads log through copies of the context, on threads that are not the file's: the
// warnings still go to the file whose thread opened the context, each kind once, and nothing below a
// warning.
TEST(FFmpegLogTests, AWatchedContextsWarningsFromAnyThreadAreNotesOfItsFile) {
    HEIC::CodecContextPointer context(avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(context);
    std::vector<std::string> notes;
    {
        HEIC::FileNotes const collector;
        HEIC::WatchForNotes(context.get());
        std::thread([&context] {
            av_log(context.get(), AV_LOG_WARNING, "Could not find ref with POC %d\n", 7);
            av_log(context.get(), AV_LOG_WARNING, "Could not find ref with POC %d\n", 8);
            av_log(context.get(), AV_LOG_ERROR, "Error constructing the frame ");
            av_log(context.get(), AV_LOG_ERROR, "RPS\n");
            av_log(context.get(), AV_LOG_INFO, "only information\n");
            // The library's own lines name no context: their failures are the file's reason already.
            av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
        }).join();
        notes = collector.Notes();
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"FFmpeg's decoder: Could not find ref with POC 7",
                                               "FFmpeg's decoder: Error constructing the frame RPS"}));
}

namespace {

fs::path CorpusClip() {
    return fs::path(HEIC_CORPUS_DIR) / "videos/hevc-720p-rotate90.mov";
}

// The corpus clip with its sync sample table saying that its first key frame is its second sample:
// FFmpeg's demuxer then warns that its edit list starts without a key frame.
std::vector<char> ClipStartingWithoutAKeyFrame() {
    std::ifstream stream(CorpusClip(), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::string_view const view(bytes.data(), bytes.size());
    std::size_t const table = view.find("stss");
    if (table == std::string_view::npos) {
        return {};
    }
    // After the type: version and flags, the entry count, then the first entry's 32-bit sample number.
    bytes[table + 15] = 2;
    return bytes;
}

// The notes of the file's conversion to a small .mov.
std::vector<std::string> NotesOfConverting(fs::path const& source, fs::path const& out) {
    HEIC::Converter converter;
    std::vector<std::string> notes;
    converter.SetFileCallback([&notes](HEIC::Converter::FileReport const& report) {
        if (report.HasEnded()) {
            notes = report.notes;
        }
    });
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 50;
    params.videoDownscale = 4.0f;
    converter.Convert({HEIC::Path(source.string())}, HEIC::Path(out.string()), params, true);
    return notes;
}

bool HasFFmpegNote(std::vector<std::string> const& notes) {
    return std::any_of(notes.begin(), notes.end(),
                       [](std::string const& note) { return note.rfind("FFmpeg's ", 0) == 0; });
}

} // namespace

TEST(FFmpegLogTests, ADemuxerWarningIsANoteOfItsFileAndACleanClipHasNone) {
    std::vector<char> const damaged = ClipStartingWithoutAKeyFrame();
    if (damaged.empty()) {
        GTEST_SKIP() << "corpus video missing: " << CorpusClip();
    }
    fs::path const folder = fs::temp_directory_path() / ("FFmpegLogTests-" + std::to_string(getpid()));
    fs::create_directories(folder / "out");
    fs::path const source = folder / "late-key-frame.mov";
    std::ofstream(source, std::ios::binary)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    std::vector<std::string> const notes = NotesOfConverting(source, folder / "out");
    EXPECT_NE(
        std::find(
            notes.begin(), notes.end(),
            "FFmpeg's demuxer: st: 0 edit list: 1 Missing key frame while searching for timestamp: 1024"),
        notes.end())
        << testing::PrintToString(notes);
    EXPECT_FALSE(HasFFmpegNote(NotesOfConverting(CorpusClip(), folder / "out")));
    fs::remove_all(folder);
}
