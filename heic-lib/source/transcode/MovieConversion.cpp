#include "transcode/MovieConversion.hpp"

#include "HEIC/Transcode.hpp"
#include "common/ConversionCancelled.hpp"
#include "common/CoreBudget.hpp"
#include "common/FileNotes.hpp"
#include "common/TemporaryOutput.hpp"
#include "movie/MovieMetadata.hpp"
#include "transcode/TranscodeFailure.hpp"
#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoStreamPlan.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

namespace {

constexpr auto MP4 = Converter::ConversionParams::mp4;

MovieContainer ContainerFor(std::int32_t videoFormat) {
    return videoFormat == MP4 ? MovieContainer::MP4 : MovieContainer::QuickTime;
}

// The engine's options for an HEVC source: each video stream as the plan says, audio copied.
TranscodeOptions H264Options(H264Encoder const& encoder, VideoThreads const& threads,
                             VideoStreamPlan const& plan) {
    TranscodeOptions options;
    options.decoderThreads = threads.decoder;
    options.decoderPixelFormat = encoder.decoderPixelFormat;
    options.videoEncoder = encoder.name;
    options.videoEncoderThreads = threads.encoder;
    options.encoderPixelFormat = 0;
    options.videoStreams = plan.Streams();
    options.useFilters = 1;
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    options.renderHdrAsSdr = 1;
    options.filterThreads = threads.filter;
    options.hdrRenderingCopies = threads.renderingCopies;
    options.cancelCheck = IsVideoCancelled;
    return options;
}

// The engine's options for a source that needs another container only: every stream copied that the
// container takes.
TranscodeOptions RemuxOptions() {
    TranscodeOptions options;
    options.videoEncoder = "null";
    options.audioEncoder = "null";
    // Audio the target container cannot hold is encoded anew, in frames of the encoder's size.
    options.useFilters = 1;
    return options;
}

// Anything but HEVC is already playable everywhere: it keeps its streams, and its bytes too when it is in
// the target's container already.
std::vector<std::string> CopyOrRemux(Path const& source, VideoProbe const& probe, Path const& destination,
                                     std::int32_t videoFormat) {
    if (probe.container == ContainerFor(videoFormat)) {
        if (!source.CopyTo(destination)) {
            throw std::runtime_error("Cannot copy the video file");
        }
        return {};
    }
    // Muxers keep only the few tags they know; the movie as muxed gets the source's metadata and its
    // header moved to the front on the way to the output.
    TemporaryOutput const muxed(destination);
    if (int const code =
            TranscodeWithCode(source.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(), nullptr,
                              nullptr, RemuxOptions())) {
        throw std::runtime_error(TranscodeFailureText("Video remuxing failed", code));
    }
    return WriteMovieWithSourceMetadata(source, muxed.GetTemporaryPath(), destination);
}

// Dolby Vision converts through its base layer, as the file's notes say; video without one fails, every
// stream checked before any note is added.
void AcceptDolbyVision(Path const& source, VideoProbe const& probe) {
    std::vector<DolbyVision> const videos = probe.DolbyVisionToConvert();
    for (DolbyVision const& video : videos) {
        RequireBaseLayer(video);
    }
    for (DolbyVision const& video : videos) {
        FileNotes::Add(source.GetName(), DolbyVisionNote(video));
    }
}

} // namespace

std::vector<std::string> ConvertMovie(Path const& source, VideoProbe const& probe, Path const& destination,
                                      Converter::ConversionParams const& params, VideoThreads const& threads,
                                      VideoProgressContext& context) {
    if (std::optional<std::string> const format = probe.UnconvertedFormat()) {
        throw std::runtime_error(*format + " video is not converted");
    }
    AcceptDolbyVision(source, probe);
    if (!probe.HoldsVideoToConvert()) {
        return CopyOrRemux(source, probe, destination, params.videoFormat);
    }
    H264Encoder const encoder = ChooseH264Encoder();
    VideoStreamPlan const plan(probe.tracks, params.videoQuality, params.videoDownscale, encoder);
    // What the engine writes, before the metadata goes in; never committed, so always removed.
    TemporaryOutput const muxed(destination);
    int code = 0;
    {
        // Counted as busy, so that photos converted meanwhile decode their tiles on the threads left.
        CoreBudget::Loan const cores(threads.processorThreads - 1);
        code = TranscodeWithCode(source.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(),
                                 &context, OnVideoProgress, H264Options(encoder, threads, plan));
    }
    if (code != 0 && context.stoppedByCancel) {
        throw ConversionCancelled();
    }
    if (code != 0) {
        throw std::runtime_error(TranscodeFailureText("Video transcoding failed", code));
    }
    return WriteMovieWithSourceMetadata(source, muxed.GetTemporaryPath(), destination);
}

} // namespace HEIC
