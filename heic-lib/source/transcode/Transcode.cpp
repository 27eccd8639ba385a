#include "HEIC/Transcode.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "transcode/ThreadedPartsRelease.hpp"
#include "transcode/TranscodeFailure.hpp"
#include "transcode/TranscodeState.hpp"

#include <array>
#include <exception>
#include <map>
#include <utility>

namespace HEIC {

namespace {

int SetUp(char const* inputPath, char const* outputPath, TranscodeOptions const& options,
          TranscodeState& state) {
    if (int const result = OpenInput(inputPath, options, state); result < 0) {
        return result;
    }
    if (int const result = OpenDecoders(options, state); result < 0) {
        return result;
    }
    if (int const result = CreateOutput(outputPath, options, state); result < 0) {
        return result;
    }
    return SetUpFilters(options, state);
}

// The file is closed here rather than on release, so that a failing last write is seen.
int Finish(TranscodeState& state) {
    if (!state.headerWritten) {
        if (int const result = WriteOutputHeader(state); result < 0) {
            return result;
        }
    }
    if (int const result = av_write_trailer(state.output.get()); result < 0) {
        return result;
    }
    return state.output->oformat->flags & AVFMT_NOFILE ? 0 : avio_closep(&state.output->pb);
}

int RunAttempt(char const* inputPath, char const* outputPath, ProgressReport const& report,
               TranscodeOptions const& options, TranscodeState& state) {
    if (int const result = SetUp(inputPath, outputPath, options, state); result < 0) {
        return result;
    }
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        return AVERROR(ENOMEM);
    }
    if (int const result = ReadAndTranscode(packet.get(), report, options, state); result < 0) {
        return result;
    }
    if (int const result = FlushStreams(packet.get(), report, options, state); result < 0) {
        return result;
    }
    return Finish(state);
}

// How one attempt ended: 0, a negative FFmpeg code, or TranscodeRestartCode with the sizes to start over at.
struct AttemptResult {
    int code = 0;
    std::map<unsigned, FrameSize> restartSizes;
};

// Each attempt has a state of its own, so that the previous attempt's output is closed before the next one
// opens it again.
AttemptResult TranscodeOnce(char const* inputPath, char const* outputPath, ProgressReport const& report,
                            TranscodeOptions const& options, std::map<unsigned, FrameSize> restartSizes) {
    TranscodeState state;
    state.restartSizes = std::move(restartSizes);
    int const code = RunAttempt(inputPath, outputPath, report, options, state);
    if (code == AVERROR(ECANCELED)) {
        ReleaseThreadedPartsAside(state);
    }
    return {code, std::move(state.restartSizes)};
}

void LogFailure(int code) {
    std::array<char, 64> text{};
    av_strerror(code, text.data(), text.size());
    av_log(nullptr, AV_LOG_ERROR, "Error occurred: %s\n", text.data());
}

} // namespace

int TranscodeWithCode(char const* inputPath, char const* outputPath, void* userData,
                      TranscodeProgressCallback progress, TranscodeOptions const& options) {
    ProgressReport const report{userData, progress};
    try {
        std::map<unsigned, FrameSize> restartSizes;
        for (int restartsLeft = options.restartsLeft;; --restartsLeft) {
            AttemptResult attempt = TranscodeOnce(inputPath, outputPath, report, options, restartSizes);
            // A new picture size is no failure while a restart is left: the call starts over with it.
            if (attempt.code == TranscodeRestartCode && restartsLeft != 0) {
                restartSizes = std::move(attempt.restartSizes);
                av_log(nullptr, AV_LOG_VERBOSE, "Picture size changed, starting over\n");
                continue;
            }
            if (attempt.code < 0) {
                LogFailure(attempt.code);
            }
            return attempt.code;
        }
    } catch (std::exception const&) {
        // Only allocations of the engine's own bookkeeping throw; the call fails like any other.
        return AVERROR(ENOMEM);
    }
}

std::string TranscodeFailureText(std::string const& what, int code) {
    if (code == TranscodeRestartCode) {
        return what + ": the picture size changed again after the conversion started over";
    }
    return FFmpegErrorText(what, code);
}

bool Transcode(char const* inputPath, char const* outputPath, void* userData,
               TranscodeProgressCallback progress, TranscodeOptions const& options) {
    return TranscodeWithCode(inputPath, outputPath, userData, progress, options) != 0;
}

} // namespace HEIC
