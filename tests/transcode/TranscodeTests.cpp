/*
 * Runs HEIC::Transcode on whole files and judges it by what it wrote, read back through
 * MediaFixtures. A test puts a fixture or corpus file in place, fills a TranscodeOptions, makes
 * the call, whose true result means failure, and then probes or decodes the output. Outputs live
 * in a ScratchFolder that goes with the test; tests on corpus files skip when the file is missing.
 * Probed stream lists are kept in variables, as FindStream points into them. Log text is read
 * through captured stderr, TaskLog or FFmpeg's process-wide callback, depending on the test.
 */
#include "HEIC/Transcode.hpp"

#include "MediaFixtures.hpp"

#include "../TaskLog.hpp"
#include "../ToolOutput.hpp"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using MediaFixtures::FindStream;
using MediaFixtures::ProbeStreams;
using MediaFixtures::Quadrant;
using MediaFixtures::ScratchFolder;

// Only joins the path; whether the file exists is left to SKIP_WITHOUT. HEIC_CORPUS_DIR has to be
// defined by the build.
std::filesystem::path CorpusFile(std::string const& name) {
    return std::filesystem::path(HEIC_CORPUS_DIR) / name;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would run on without its file.
#define SKIP_WITHOUT(file)                                                                                   \
    if (!std::filesystem::exists(file)) {                                                                    \
        GTEST_SKIP() << "corpus file missing: " << (file);                                                   \
    }

// What the batch's video step asks for on this platform.
// The filter text is borrowed, like every text of the options.
HEIC::TranscodeOptions VideoStepOptions(char const* scaleFilter, int width, int height) {
    HEIC::TranscodeOptions options;
    options.decoderThreads = 0;
    options.decoderPixelFormat = 0;
    options.videoEncoder = "libx264";
    options.videoEncoderThreads = 0;
    options.encoderPixelFormat = 0;
    options.videoBitRate = 2'000'000;
    options.width = width;
    options.height = height;
    options.useFilters = 1;
    options.videoFilter = scaleFilter;
    // The text "null", not a null pointer, asks for the stream to be copied. A container that
    // cannot hold the codec still gets the audio encoded.
    options.audioEncoder = "null";
    // Allows one fresh start when the filter delivers another picture size than the encoder was
    // opened with.
    options.restartsLeft = 1;
    return options;
}

// What the window asks for to show a video's first frame.
HEIC::TranscodeOptions ThumbnailOptions() {
    HEIC::TranscodeOptions options;
    options.maxFrames = 1;
    options.autoRotate = 1;
    options.useFilters = 1;
    // Fits the picture into a 96 x 96 box and keeps its shape: 1920 x 1080 becomes 96 x 54, and a
    // 1280 x 720 picture turned upright becomes 54 x 96.
    options.videoFilter = "scale=w=96:h=96:force_original_aspect_ratio=decrease:in_range=jpeg";
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    return options;
}

// The box must have the source's shape for the output to fill it. 1344 x 756 is 0.7 of 1920 x 1080
// on both sides, so nothing is lost to the aspect ratio rule.
std::string ScaleFilter(int width, int height) {
    return "scale=w=" + std::to_string(width) + ":h=" + std::to_string(height) +
           ":force_original_aspect_ratio=decrease";
}

// Collects what FFmpeg logs at error level or above while it lives.
class ErrorLog {
public:
    // FFmpeg has one log callback for the whole process and hands it no pointer of ours, so the
    // text is static and shared by every ErrorLog. It is cleared before the callback is set, and
    // only one object should live at a time.
    ErrorLog() {
        std::lock_guard const lock(Mutex());
        Text().clear();
        av_log_set_callback(Collect);
    }
    // Puts back FFmpeg's default callback, not one that was set before this object.
    ~ErrorLog() { av_log_set_callback(av_log_default_callback); }
    // Copies the text under the lock, since codec threads may still be logging.
    std::string Lines() const {
        std::lock_guard const lock(Mutex());
        return Text();
    }

private:
    static void Collect(void*, int level, char const* format, va_list arguments) {
        // FFmpeg's levels grow as messages matter less, so a greater number than AV_LOG_ERROR is a
        // warning or chatter.
        if (level > AV_LOG_ERROR) {
            return;
        }
        // A longer message is cut to 1023 characters and the closing zero.
        std::array<char, 1024> line{};
        std::vsnprintf(line.data(), line.size(), format, arguments);
        std::lock_guard const lock(Mutex());
        Text() += line.data();
    }
    // A static inside the function is made on first use, and the language guards that against
    // several threads arriving at once.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& Text() {
        static std::string text;
        return text;
    }
};

// The userData must be a pointer to a std::vector<double>, as the cast has nothing to check it by.
// Returning 0 lets the transcoding go on; any other value cancels it.
int RecordFraction(void* userData, double fraction) {
    static_cast<std::vector<double>*>(userData)->push_back(fraction);
    return 0;
}

// Checks that the callback was called at all and that the shares make sense as progress. An ASSERT
// in here returns only from this helper; the calling test goes on and is still marked failed.
void ExpectFiniteShares(std::vector<double> const& fractions) {
    ASSERT_FALSE(fractions.empty());
    for (double fraction : fractions) {
        // A share divided by a frame count of zero would be infinite or not a number. The
        // comparisons below would let neither through, but this one stops at the first and prints
        // it.
        ASSERT_TRUE(std::isfinite(fraction)) << fraction;
        EXPECT_GE(fraction, 0.0);
        // The total can be an estimate, so the share may run slightly past 1.
        EXPECT_LE(fraction, 1.05);
    }
    // The last report has to come near the end, or the progress stopped short.
    EXPECT_GE(fractions.back(), 0.9);
}

// One corpus video with the size asked for, which is also the size expected. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct VideoCase {
    std::string name;
    std::string input;
    std::string extension;
    int width, height;
    // The video step's scale filter when empty.
    std::string filter;
};

// Test names stay readable in the test list.
void PrintTo(VideoCase const& c, std::ostream* out) {
    *out << c.name;
}

class CorpusVideoToH264 : public testing::TestWithParam<VideoCase> {};

// Converts a corpus video the way the batch does, then compares the output's streams with the
// source's and the first pictures with each other.
TEST_P(CorpusVideoToH264, WritesH264WithTheAudioCopiedAndTheSameDuration) {
    VideoCase const& c = GetParam();
    auto const input = CorpusFile("videos/" + c.input);
    SKIP_WITHOUT(input);
    ScratchFolder const folder;
    auto const output = folder / ("converted" + c.extension);
    // The options borrow the filter text, so this string has to outlive the call; a temporary
    // passed straight to c_str() in a separate statement would leave them a dangling pointer.
    std::string const filter = c.filter.empty() ? ScaleFilter(c.width, c.height) : c.filter;
    std::vector<double> fractions;

    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), &fractions, RecordFraction,
                                 VideoStepOptions(filter.c_str(), c.width, c.height)));

    auto const source = ProbeStreams(input);
    auto const result = ProbeStreams(output);
    auto const* sourceVideo = FindStream(source, AVMEDIA_TYPE_VIDEO);
    auto const* video = FindStream(result, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, c.width);
    EXPECT_EQ(video->height, c.height);
    EXPECT_EQ(video->pixelFormat, "yuv420p");
    EXPECT_EQ(video->frames, sourceVideo->frames);
    // Allows one frame's length at 30 frames per second, about 0.033 seconds, for rounding to
    // another time base.
    EXPECT_NEAR(video->duration, sourceVideo->duration, 1.0 / 30);
    // A display matrix, as a phone held upright writes it, travels along.
    EXPECT_EQ(video->rotation, sourceVideo->rotation);
    auto const* sourceAudio = FindStream(source, AVMEDIA_TYPE_AUDIO);
    auto const* audio = FindStream(result, AVMEDIA_TYPE_AUDIO);
    // Both files have audio or neither has, so the check of audio below covers sourceAudio as
    // well.
    ASSERT_EQ(audio != nullptr, sourceAudio != nullptr);
    if (audio) {
        EXPECT_EQ(audio->codec, "aac");
        EXPECT_NEAR(audio->duration, sourceAudio->duration, 1.0 / 30);
    }
    ExpectFiniteShares(fractions);
    // The pictures themselves survive: the first frame matches the source's at the new size.
    auto const first = MediaFixtures::DecodeFirstFrame(output);
    // Both pictures are compared as stored, without applying a display matrix, so the rotated clip
    // needs no turn here. The limit of 5 is a mean over 8-bit gray samples and leaves room for
    // lossy coding and a different scaler.
    auto const reference = MediaFixtures::Resized(MediaFixtures::DecodeFirstFrame(input), c.width, c.height);
    EXPECT_LT(MediaFixtures::MeanAbsoluteDifference(first, reference), 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    TranscodeTests, CorpusVideoToH264,
    testing::Values(VideoCase{"FullSizeMov", "hevc-1080p30-aac.mov", ".mov", 1920, 1080, ""},
                    VideoCase{"DownscaledMp4", "hevc-1080p30-aac.mov", ".mp4", 1344, 756, ""},
                    VideoCase{"RotatedKeepsMatrix", "hevc-720p-rotate90.mov", ".mov", 1280, 720, ""},
                    // Decoded as 10-bit whatever the decoder was asked for; the graph brings it to 8 bits.
                    VideoCase{"TenBit", "hevc-720p-10bit.mp4", ".mp4", 1280, 720, ""},
                    // No scaler in the description: only a source that tells the truth gets one inserted.
                    VideoCase{"TenBitUnscaled", "hevc-720p-10bit.mp4", ".mov", 1280, 720, "null"}),
    [](testing::TestParamInfo<VideoCase> const& info) { return info.param.name; });

// One corpus video with the expected thumbnail size, which is the size after the picture has been
// turned upright.
struct ThumbnailCase {
    std::string name;
    std::string input;
    int width, height;
    // Quarter turns clockwise that bring the first frame upright.
    int clockwiseTurns;
    // An image file cannot take the audio stream; the engine says so and goes on.
    bool hasAudio;
};

void PrintTo(ThumbnailCase const& c, std::ostream* out) {
    *out << c.name;
}

class CorpusVideoThumbnail : public testing::TestWithParam<ThumbnailCase> {};

// Makes a thumbnail and checks that it is one upright JPEG of the first frame. The source's frame
// is turned by hand and shrunk to serve as the reference, so the engine's own rotation is not used
// to judge itself.
TEST_P(CorpusVideoThumbnail, IsASmallUprightPictureOfTheFirstFrame) {
    ThumbnailCase const& c = GetParam();
    auto const input = CorpusFile("videos/" + c.input);
    SKIP_WITHOUT(input);
    ScratchFolder const folder;
    auto const output = folder / "thumbnail.jpg";

    // The skipped stream is reported on stderr, so stderr is captured around the call alone. Each
    // capture must be ended by GetCapturedStderr before another can begin.
    testing::internal::CaptureStderr();
    bool const failed = HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, ThumbnailOptions());
    std::string const logged = testing::internal::GetCapturedStderr();
    // The captured text would otherwise be lost to the reader, so a failure prints it.
    ASSERT_FALSE(failed) << logged;
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr("Failed to mux frame")));
    if (c.hasAudio) {
        EXPECT_THAT(logged,
                    testing::HasSubstr("Unsupported stream 1 with type audio aac (mp4a), skipping\n"));
    }

    auto const result = ProbeStreams(output);
    // A single stream shows that the audio was left out. The assertion also guards the indexing
    // below.
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].codec, "mjpeg");
    EXPECT_EQ(result[0].width, c.width);
    EXPECT_EQ(result[0].height, c.height);

    MediaFixtures::GrayImage upright = MediaFixtures::DecodeFirstFrame(input);
    // The same picture upside down. Two quarter turns keep the width and height, so it can be
    // resized to the thumbnail's size just like the upright one.
    MediaFixtures::GrayImage wrongWay =
        MediaFixtures::RotatedClockwise(MediaFixtures::RotatedClockwise(upright));
    // Both pictures get the same turns, so they stay half a turn apart. For one turn, 1280 x 720
    // becomes 720 x 1280, which shrinks to 54 x 96.
    for (int turn = 0; turn < c.clockwiseTurns; ++turn) {
        upright = MediaFixtures::RotatedClockwise(upright);
        wrongWay = MediaFixtures::RotatedClockwise(wrongWay);
    }
    auto const thumbnail = MediaFixtures::DecodeFirstFrame(output);
    double const difference =
        MediaFixtures::MeanAbsoluteDifference(thumbnail, MediaFixtures::Resized(upright, c.width, c.height));
    EXPECT_LT(difference, 8.0);
    // A picture that looks much the same either way up would pass the first limit in any
    // orientation. The upside-down one must therefore be clearly worse: with a difference of 3, it
    // has to exceed 7.
    EXPECT_GT(
        MediaFixtures::MeanAbsoluteDifference(thumbnail, MediaFixtures::Resized(wrongWay, c.width, c.height)),
        difference + 4.0);
}

INSTANTIATE_TEST_SUITE_P(
    TranscodeTests, CorpusVideoThumbnail,
    testing::Values(ThumbnailCase{"Landscape", "hevc-1080p30-aac.mov", 96, 54, 0, true},
                    // FFmpeg reports -90 for this matrix: the picture is turned a quarter clockwise.
                    ThumbnailCase{"HeldUpright", "hevc-720p-rotate90.mov", 54, 96, 1, true},
                    ThumbnailCase{"TenBit", "hevc-720p-10bit.mp4", 96, 54, 0, false}),
    [](testing::TestParamInfo<ThumbnailCase> const& info) { return info.param.name; });

// One image with its codec, filter and expected result; width and height are the output's, after
// any turn.
struct ImageCase {
    std::string name;
    // A fixture made with this encoder into this file name, or a corpus file when the encoder is empty.
    std::string encoder;
    std::string input;
    std::string output;
    // Also selects the options that belong to one codec only: the JPEG quality, or the PNG
    // compression level and pixel format.
    int codecId;
    char const* videoEncoder;
    char const* filter;
    // Set when the filter exchanges width and height, as transpose=clock does, so that the encoder
    // opens at the turned size.
    int swapDimensions;
    int width, height;
    std::string codec;
};

void PrintTo(ImageCase const& c, std::ostream* out) {
    *out << c.name;
}

class ImageReencode : public testing::TestWithParam<ImageCase> {};

// Sends a still image through the video path and checks that one stream of the right codec and
// size comes out, with the pattern in the right place for the generated fixtures.
TEST_P(ImageReencode, RunsTheImageThroughTheFilterChain) {
    ImageCase const& c = GetParam();
    ScratchFolder const folder;
    // Points into the corpus at first; a case that names an encoder replaces it with a fixture of
    // its own.
    std::filesystem::path input = CorpusFile("images/" + c.input);
    if (c.encoder.empty()) {
        SKIP_WITHOUT(input);
    } else {
        input = folder / c.input;
        // A clip of a single frame, which the path's image extension turns into a plain image
        // file.
        ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 1, std::nullopt, c.encoder.c_str()));
    }
    auto const output = folder / c.output;
    HEIC::TranscodeOptions options;
    // The format and codec are stated outright, because a file's name can mislead: the corpus JPEG
    // ends in .HEIC.
    options.inputFormat = "image2";
    options.inputCodecIds = {c.codecId, 0, 0, 0};
    options.videoEncoder = c.videoEncoder;
    // The settings of the other codec are left at -1, so that each case sets only what its encoder
    // understands.
    options.jpegQuality = c.codecId == AV_CODEC_ID_MJPEG ? 90 : -1;
    options.compressionLevel = c.codecId == AV_CODEC_ID_PNG ? 3 : -1;
    options.encoderPixelFormat = c.codecId == AV_CODEC_ID_PNG ? AV_PIX_FMT_RGB24 : -1;
    options.useFilters = 1;
    options.videoFilter = c.filter;
    options.swapDimensions = c.swapDimensions;
    options.audioEncoder = "null";
    options.restartsLeft = 1;

    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));

    auto const result = ProbeStreams(output);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].codec, c.codec);
    EXPECT_EQ(result[0].width, c.width);
    EXPECT_EQ(result[0].height, c.height);
    if (!c.encoder.empty()) {
        // A quarter turn clockwise moves the bright quadrant from the top left to the top right.
        // The corpus image lacks this pattern, so only its size and codec are checked.
        Quadrant const expected = c.swapDimensions ? Quadrant::TopRight : Quadrant::TopLeft;
        EXPECT_EQ(MediaFixtures::BrightestQuadrant(MediaFixtures::DecodeFirstFrame(output)), expected);
    }
}

// In the last case the 64 x 32 fixture has to fit a 16 x 16 box, so both sides are divided by 4
// and give 16 x 8.
INSTANTIATE_TEST_SUITE_P(
    TranscodeTests, ImageReencode,
    testing::Values(ImageCase{"JpegTurnedClockwise", "mjpeg", "fixture.jpg", "turned.jpg", AV_CODEC_ID_MJPEG,
                              "mjpeg", "transpose=clock", 1, 32, 64, "mjpeg"},
                    // The corpus JPEG is stored as 3024 x 4032 with Orientation 6.
                    ImageCase{"CorpusJpegOrientation6", "", "jpeg-with-exif-orientation6-named.HEIC",
                              "turned.jpg", AV_CODEC_ID_MJPEG, "mjpeg", "transpose=clock", 1, 4032, 3024,
                              "mjpeg"},
                    // The encoder opens at the input's size; the first smaller frame replaces it.
                    ImageCase{"PngScaledDown", "png", "fixture.png", "small.png", AV_CODEC_ID_PNG, "png",
                              "scale=w=16:h=16:force_original_aspect_ratio=decrease", 0, 16, 8, "png"}),
    [](testing::TestParamInfo<ImageCase> const& info) { return info.param.name; });

// Counts its calls in the int behind userData and asks to stop each time.
int Cancel(void* userData, double) {
    ++*static_cast<int*>(userData);
    return 1;
}

// A cancelled run counts as a failed call, and the callback must not be called again once it has
// asked to stop.
TEST(TranscodeTests, AProgressCallbackReturningNonZeroCancels) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    auto const output = folder / "cancelled.mov";
    // With 20 frames there is plenty left to report after the first call, so an ignored request
    // would raise the count above 1.
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 20));
    HEIC::TranscodeOptions options;
    options.videoEncoder = "mpeg4";
    int calls = 0;

    EXPECT_TRUE(HEIC::Transcode(input.c_str(), output.c_str(), &calls, Cancel, options));
    EXPECT_EQ(calls, 1);
}

// Progress has to stay finite and reach the end even when the container gives no total to divide
// by.
TEST(TranscodeTests, AStreamWithoutAFrameCountStillReportsFiniteShares) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mkv";
    auto const output = folder / "converted.mkv";
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 25));
    // Checks the premise: were a count declared, the test would pass without exercising this case.
    ASSERT_EQ(ProbeStreams(input).at(0).frames, 0) << "Matroska declares no frame count";
    HEIC::TranscodeOptions options;
    options.videoEncoder = "mpeg4";
    options.useFilters = 1;
    std::vector<double> fractions;

    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), &fractions, RecordFraction, options));
    ExpectFiniteShares(fractions);
}

// The option useFilters stays unset, so the conversion has to come from convertToEncoderFormat
// alone.
TEST(TranscodeTests, FramesAreConvertedToTheEncodersFormatWithoutAFilterGraph) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    auto const output = folder / "converted.mov";
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 5));
    HEIC::TranscodeOptions options;
    options.convertToEncoderFormat = 1;
    // PNG takes RGB first; the decoder gives planar YUV.
    options.videoEncoder = "png";

    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));

    auto const streams = ProbeStreams(output);
    auto const* video = FindStream(streams, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "png");
    EXPECT_EQ(video->pixelFormat, "rgb24");
    EXPECT_EQ(video->frames, 5);
    // Unconverted YUV planes read as RGB would scramble the picture.
    EXPECT_LT(MediaFixtures::MeanAbsoluteDifference(MediaFixtures::DecodeFirstFrame(output),
                                                    MediaFixtures::DecodeFirstFrame(input)),
              4.0);
}

// Runs four calls side by side on files of their own. State shared between calls would show up as
// a failure or a wrong frame count.
TEST(TranscodeTests, CallsOnSeveralThreadsAtOnceShareNothing) {
    ScratchFolder const folder;
    constexpr int Calls = 4;
    std::vector<std::filesystem::path> outputs;
    for (int call = 0; call < Calls; ++call) {
        // The clips have 10, 11, 12 and 13 frames, so an output that received another call's
        // frames is noticed by its count.
        ASSERT_NO_THROW(
            MediaFixtures::WriteClip(folder / ("clip" + std::to_string(call) + ".mov"), 10 + call));
        // The list is complete before any thread starts; growing it later could move the paths
        // while threads read them.
        outputs.push_back(folder / ("converted" + std::to_string(call) + ".mov"));
    }
    // Starts at -1, which is neither success nor failure, so a thread that never stored its result
    // is noticed. The elements are int because vector<bool> packs several into one byte, and
    // threads writing neighbours would race.
    std::vector<int> failed(Calls, -1);
    {
        // The inner block ends the life of the threads: each jthread joins when destroyed, so all
        // results are written before they are read below.
        std::vector<std::jthread> threads;
        for (int call = 0; call < Calls; ++call) {
            // The index is captured by value, as the loop changes its own while the threads run;
            // the rest is shared by reference and outlives them.
            threads.emplace_back([&, call] {
                HEIC::TranscodeOptions options;
                options.videoEncoder = "mpeg4";
                options.useFilters = 1;
                auto const input = folder / ("clip" + std::to_string(call) + ".mov");
                failed[call] =
                    HEIC::Transcode(input.c_str(), outputs[call].c_str(), nullptr, nullptr, options);
            });
        }
    }
    for (int call = 0; call < Calls; ++call) {
        EXPECT_EQ(failed[call], 0);
        EXPECT_EQ(MediaFixtures::VideoFrameCount(outputs[call]), 10 + call);
    }
}

// Two HEVC tracks coded with B-frames, of their own sizes and rates, and an AAC track, written by the
// ffmpeg command; false when the command is missing.
bool WriteTwoTrackClip(std::filesystem::path const& path) {
    if (!Tools::HasTool("ffmpeg")) {
        return false;
    }
    // Both video tracks last 2 seconds, which makes 50 frames at 25 per second and 30 at 15. The
    // quotes around the path keep one with spaces a single argument.
    std::string const command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -f lavfi -i "
        "testsrc2=size=64x48:rate=15:duration=2 -f lavfi -i sine=duration=2 -map 0 -map 1 -map 2 "
        "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error:bframes=3 -tag:v hvc1 -c:a aac '" +
        path.string() + "'";
    // Any status but zero, such as from an ffmpeg built without libx265, counts as no clip.
    return std::system(command.c_str()) == 0;
}

// The two lists run in step: the same index in both belongs to the same packet.
struct PacketTimes {
    std::vector<std::int64_t> pts;
    std::vector<std::int64_t> dts;
};

// The times of every video packet of the movie, in the order they are stored, by stream.
std::map<int, PacketTimes> VideoPacketTimes(std::filesystem::path const& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        // An empty map stands for a file that cannot be opened, which the caller notices by the
        // number of streams. FFmpeg frees the context itself when opening fails, so there is
        // nothing to close yet.
        return {};
    }
    // From here the context closes on every way out. The close function wants the address of a
    // pointer, and the deleter's own parameter serves for that.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> const input(
        opened, [](AVFormatContext* context) { avformat_close_input(&context); });
    std::map<int, PacketTimes> times;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> const packet(
        av_packet_alloc(), [](AVPacket* owned) { av_packet_free(&owned); });
    // Ends at the end of the file and at a read error alike; the frame counts compared later would
    // reveal a file cut short.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            times[packet->stream_index].pts.push_back(packet->pts);
            times[packet->stream_index].dts.push_back(packet->dts);
        }
        // The packet is reused, so its data has to be released before the next read, also for
        // packets that were not recorded.
        av_packet_unref(packet.get());
    }
    return times;
}

// The encoders run on threads of their own, one per track, beside the decoding: each track still gets
// every frame once, its packets in decoding order, and the same options give the same bytes.
TEST(TranscodeTests, EveryFrameOfEachTrackComesOutOnceInOrderAndTheBytesRepeat) {
    ScratchFolder const folder;
    auto const input = folder / "tracks.mov";
    if (!WriteTwoTrackClip(input)) {
        GTEST_SKIP() << "ffmpeg is not installed: no clip of two video tracks";
    }
    // No filter text and no size are given, as the tracks are 96 x 64 and 64 x 48 and one size
    // would not suit both.
    HEIC::TranscodeOptions options = VideoStepOptions(nullptr, 0, 0);
    // Frame threads and a lookahead, as the video step's x264 has.
    options.videoEncoderThreads = 4;
    // Two outputs from the same input and options, compared byte for byte at the end.
    std::array<std::filesystem::path, 2> const outputs = {folder / "first.mov", folder / "second.mov"};
    for (auto const& output : outputs) {
        ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));
    }

    std::vector<MediaFixtures::StreamInfo> const sources = ProbeStreams(input);
    std::map<int, PacketTimes> const times = VideoPacketTimes(outputs[0]);
    ASSERT_EQ(times.size(), 2u);
    for (auto const& [stream, packets] : times) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        // The output's stream index looks up the source's stream, so this relies on both files
        // listing their tracks in the same order.
        EXPECT_EQ(static_cast<std::int64_t>(packets.pts.size()), sources.at(stream).frames);
        // Packets stored in decoding order have decoding times that never step back.
        EXPECT_TRUE(std::is_sorted(packets.dts.begin(), packets.dts.end()));
        // B-frames are stored after the later frame they refer to, for example as 0, 4, 2, 1, 3.
        // Display times already in order would mean that no reordering took place and the test
        // proved little.
        EXPECT_FALSE(std::is_sorted(packets.pts.begin(), packets.pts.end())) << "no B-frames were coded";
        std::vector<std::int64_t> shown = packets.pts;
        // Sorting brings equal display times next to each other, where adjacent_find can see a
        // repeated frame.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a frame came out twice";
    }
    std::ifstream first(outputs[0], std::ios::binary);
    std::ifstream second(outputs[1], std::ios::binary);
    std::string const firstBytes{std::istreambuf_iterator<char>(first), {}};
    std::string const secondBytes{std::istreambuf_iterator<char>(second), {}};
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files in full on a mismatch.
    EXPECT_TRUE(firstBytes == secondBytes) << "the two outputs differ";
}

// Content is used only when create is set; this is what separates an empty file from a missing
// one.
struct BadInputCase {
    std::string name;
    std::string content;
    bool create;
};

void PrintTo(BadInputCase const& c, std::ostream* out) {
    *out << c.name;
}

class NotAVideo : public testing::TestWithParam<BadInputCase> {};

// A file that cannot be opened as a movie has to fail the call before the output is created, so no
// broken file is left behind.
TEST_P(NotAVideo, FailsWithoutWritingAnything) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    auto const output = folder / "converted.mov";
    if (GetParam().create) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the engine opens the file.
        std::ofstream(input, std::ios::binary) << GetParam().content;
    }
    EXPECT_TRUE(
        HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, VideoStepOptions("null", 0, 0)));
    EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(TranscodeTests, NotAVideo,
                         testing::Values(BadInputCase{"Text", "This is a shopping list, not a movie.\n",
                                                      true},
                                         BadInputCase{"Empty", "", true}, BadInputCase{"Missing", "", false}),
                         [](testing::TestParamInfo<BadInputCase> const& info) { return info.param.name; });

// One option or path that cannot work, beside settings that do, so each case fails for its own
// reason.
struct SetUpFailureCase {
    std::string name;
    std::string output;
    char const* videoEncoder;
    // Null leaves the filter graph switched off, as useFilters is derived from it.
    char const* videoFilter;
};

void PrintTo(SetUpFailureCase const& c, std::ostream* out) {
    *out << c.name;
}

class SetUpFailure : public testing::TestWithParam<SetUpFailureCase> {};

// The input is a valid clip, so the failure has to come from setting up the output, the encoder or
// the filter.
TEST_P(SetUpFailure, FailsTheCall) {
    SetUpFailureCase const& c = GetParam();
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    auto const output = folder / c.output;
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 5));
    HEIC::TranscodeOptions options;
    options.videoEncoder = c.videoEncoder;
    options.useFilters = c.videoFilter != nullptr;
    options.videoFilter = c.videoFilter;
    options.restartsLeft = 1;

    EXPECT_TRUE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));
}

// The last case names a subfolder that was never made in the scratch folder, so the output file
// cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    TranscodeTests, SetUpFailure,
    testing::Values(SetUpFailureCase{"UnknownEncoder", "out.mov", "no-such-encoder", nullptr},
                    SetUpFailureCase{"UnknownFilter", "out.mov", "mpeg4", "no_such_filter=1"},
                    SetUpFailureCase{"UnknownContainer", "out.no-such-container", "mpeg4", nullptr},
                    SetUpFailureCase{"MissingFolder", "missing/out.mov", "mpeg4", nullptr}),
    [](testing::TestParamInfo<SetUpFailureCase> const& info) { return info.param.name; });

// The same options are run twice, differing only in restartsLeft: without a restart the call fails
// and logs an error, with one it succeeds at the filter's size and logs none.
TEST(TranscodeTests, APictureSizeChangeAfterTheHeaderRestartsOnceWithTheNewSize) {
    auto const input = CorpusFile("videos/hevc-1080p30-aac.mov");
    SKIP_WITHOUT(input);
    ScratchFolder const folder;
    auto const output = folder / "restarted.mov";
    // The encoder is opened at 640 x 360, but the filter delivers 320 x 180 into a two-stream output.
    HEIC::TranscodeOptions options = VideoStepOptions("scale=320:180", 640, 360);

    {
        // This log must be gone before the next one is made, or its destructor would take the
        // callback away from the other. The block sees to that.
        ErrorLog const log;
        options.restartsLeft = 0;
        EXPECT_TRUE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));
        EXPECT_THAT(log.Lines(), testing::HasSubstr("Error occurred: "));
    }
    // A restart that succeeds is no failure, so nothing is logged as one.
    ErrorLog const log;
    options.restartsLeft = 1;
    // Writes to the same path as the failed run, so whatever that left behind must be replaced.
    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));
    EXPECT_EQ(log.Lines(), "");
    auto const result = ProbeStreams(output);
    auto const* video = FindStream(result, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 180);
    // All 60 frames of the 2 second clip are there, so the restart began again from the first
    // frame and lost none that was read before it.
    EXPECT_EQ(video->frames, 60);
    EXPECT_NE(FindStream(result, AVMEDIA_TYPE_AUDIO), nullptr);
}

// Copying is asked for, but an MP4 holds no PCM: the audio takes the container's own codec instead of
// the muxer refusing the file; a container that holds it gets it copied.
TEST(TranscodeTests, AudioTheContainerCannotHoldIsEncodedWithItsCodec) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    ASSERT_NO_THROW(MediaFixtures::WriteClipWithPCMAudio(input, 10));
    // Both encoders ask for a copy, so the MPEG-4 video passes unchanged and only the audio
    // depends on the container.
    HEIC::TranscodeOptions options;
    options.videoEncoder = "null";
    options.audioEncoder = "null";
    options.useFilters = 1;
    for (auto const& [name, audioCodec] : {std::pair{"out.mp4", "aac"}, std::pair{"out.mov", "pcm_s16le"}}) {
        auto const output = folder / name;
        ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options)) << name;
        auto const result = ProbeStreams(output);
        auto const* video = FindStream(result, AVMEDIA_TYPE_VIDEO);
        auto const* audio = FindStream(result, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr) << name;
        EXPECT_EQ(video->codec, "mpeg4");
        EXPECT_EQ(video->frames, 10);
        EXPECT_EQ(audio->codec, audioCodec);
        // Ten frames last 0.4 seconds. The tolerance leaves room for AAC, which codes blocks of
        // 1024 samples, about 0.021 seconds at 48 kHz.
        EXPECT_NEAR(audio->duration, 0.4, 0.05) << name;
    }
}

// Opus and FLAC are among the codecs the QuickTime/MP4 muxer lists, yet it refuses Opus in a QuickTime
// movie and FLAC in either: those take the container's codec, what it holds is copied.
TEST(TranscodeTests, AudioTheMuxerRefusesOnWritingIsEncodedWithTheContainersCodec) {
    // A source file and the ffmpeg options that make it, then an output name and the audio codec
    // expected in it.
    struct Case {
        char const* source;
        char const* audioOptions;
        char const* output;
        char const* audioCodec;
    };
    ScratchFolder const folder;
    for (auto const& [source, audioOptions, output, audioCodec] :
         {Case{"opus.mp4", "-c:a libopus", "out.mov", "aac"},
          Case{"opus.mp4", "-c:a libopus", "out.mp4", "opus"},
          Case{"flac.mp4", "-c:a flac -strict -2", "out.mov", "aac"},
          Case{"flac.mp4", "-c:a flac -strict -2", "out.mp4", "aac"}}) {
        SCOPED_TRACE(std::string(source) + " to " + output);
        auto const input = folder / source;
        // Four cases share two sources, so each clip is made on its first use and found again on
        // the second.
        if (!std::filesystem::exists(input) &&
            !MediaFixtures::WriteGeneratedHEVCClip(
                input, "testsrc2=size=64x64:rate=25[out0];sine=f=440:sample_rate=48000[out1]", 0.4,
                std::string("-pix_fmt yuv420p ") + audioOptions)) {
            // Skips the whole test, not just this case, when the command is missing or lacks an
            // encoder.
            GTEST_SKIP() << "ffmpeg cannot make the " << source << " clip";
        }
        HEIC::TranscodeOptions options;
        options.videoEncoder = "null";
        options.audioEncoder = "null";
        options.useFilters = 1;
        auto const target = folder / output;
        // Two cases write each output name, so the earlier file is removed to keep it from being
        // taken for this result.
        std::filesystem::remove(target);
        ASSERT_FALSE(HEIC::Transcode(input.c_str(), target.c_str(), nullptr, nullptr, options));
        auto const result = ProbeStreams(target);
        auto const* audio = FindStream(result, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, audioCodec);
        EXPECT_NEAR(audio->duration, 0.4, 0.05);
    }
}

// Encodes the audio while the video is copied. The two streams take different ways through one
// call, and the video has to keep its codec and all its frames.
TEST(TranscodeTests, AnAudioStreamIsReencodedThroughItsOwnGraph) {
    auto const input = CorpusFile("videos/hevc-1080p30-aac.mov");
    SKIP_WITHOUT(input);
    ScratchFolder const folder;
    auto const output = folder / "audio.mov";
    HEIC::TranscodeOptions options;
    options.videoEncoder = "null";
    options.audioEncoder = "aac";
    options.audioBitRate = 96'000;
    options.useFilters = 1;

    ASSERT_FALSE(HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options));

    auto const result = ProbeStreams(output);
    auto const* video = FindStream(result, AVMEDIA_TYPE_VIDEO);
    auto const* audio = FindStream(result, AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->codec, "hevc");
    EXPECT_EQ(video->frames, 60);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_NEAR(audio->duration, 2.0, 0.05);
}

// A device name to ask for and the text expected in the log; an empty message means the log is not
// checked.
struct DeviceCase {
    std::string name;
    char const* device;
    std::string message;
};

void PrintTo(DeviceCase const& c, std::ostream* out) {
    *out << c.name;
}

class HardwareDecoding : public testing::TestWithParam<DeviceCase> {};

// A device that is unknown or cannot serve the clip's codec must not fail the call: the engine
// reports it and decodes in software.
TEST_P(HardwareDecoding, FallsBackToSoftwareWhenNoDeviceServes) {
    ScratchFolder const folder;
    auto const input = folder / "clip.mov";
    auto const output = folder / "converted.mov";
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 5));
    HEIC::TranscodeOptions options;
    options.decoderHardwareDevice = GetParam().device;
    options.videoEncoder = "mpeg4";

    // Starts as failed, so only a call that returns success can clear it.
    bool failed = true;
    std::vector<std::string> const logged = TaskLog::LoggedBy(
        [&] { failed = HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options); });

    EXPECT_FALSE(failed);
    if (!GetParam().message.empty()) {
        EXPECT_THAT(logged, testing::Contains(testing::HasSubstr(GetParam().message)));
    }
    // All five frames must arrive, so the fallback may not drop any that were read before it.
    EXPECT_EQ(MediaFixtures::VideoFrameCount(output), 5);
}

// The fixture is MPEG-4 video, which is the codec the second message names.
INSTANTIATE_TEST_SUITE_P(TranscodeTests, HardwareDecoding,
                         testing::Values( // Whatever this machine offers, "auto" ends in a working decoder.
                             DeviceCase{"Auto", "auto", ""},
                             DeviceCase{"UnsupportedType", "videotoolbox",
                                        "Codec mpeg4 does not support device type videotoolbox."},
                             DeviceCase{"UnknownType", "no-such-device",
                                        "does not support device type no-such-device."}),
                         [](testing::TestParamInfo<DeviceCase> const& info) { return info.param.name; });

} // namespace
