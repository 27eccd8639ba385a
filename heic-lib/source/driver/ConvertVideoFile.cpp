#include "driver/ConverterIMPL.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "HEIC/Transcode.hpp"
#include "driver/ConversionCancelled.hpp"
#include "driver/CoreBudget.hpp"
#include "driver/TemporaryOutput.hpp"
#include "driver/VideoStreamPlan.hpp"
#include "movie/MovieMetadata.hpp"
#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoProbe.hpp"
#include "transcode/VideoProgressContext.hpp"

#include <memory>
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

// Reports the end of the file's progress as failed and fails the file, so the batch names it.
[[noreturn]] void FailVideo(Converter::IMPL& converter, std::string const& name, double increment,
                            std::string const& message) {
    converter.ReportProgress(increment, ProgressTexts::Message(name, ProgressTexts::videoFailed));
    throw std::runtime_error(message);
}

// Puts the complete output in place and reports the rest of the file's progress.
void FinishVideo(Converter::IMPL& converter, Path const& source, TemporaryOutput& output, double increment,
                 std::string const& note = "") {
    std::string const name = source.GetName();
    try {
        output.Commit();
    } catch (std::runtime_error const& error) {
        FailVideo(converter, name, increment, error.what());
    }
    converter.ReportProgress(increment, ProgressTexts::Message(name, ProgressTexts::videoSucceeded) + note);
}

// Muxers keep only the few tags they know; the movie as muxed gets the source's metadata and its header
// moved to the front on the way to the output.
void FinishMuxedVideo(Converter::IMPL& converter, Path const& source, Path const& muxed,
                      TemporaryOutput& output, double increment, std::string const& note = "") {
    std::vector<std::string> leftOut;
    try {
        leftOut = WriteMovieWithSourceMetadata(source, muxed, output.GetTemporaryPath());
    } catch (std::runtime_error const& error) {
        FailVideo(converter, source.GetName(), increment, error.what());
    }
    FinishVideo(converter, source, output, increment, note + ProgressTexts::LeftOutTracksNote(leftOut));
}

// Only HEVC is converted, and with it any HDR rendered as SDR; of a spatial video only the base view is.
std::string ConversionNotes(VideoProbe const& probe) {
    std::string notes;
    if (probe.ConvertsHdr()) {
        notes += ProgressTexts::hdrConversionNote;
    }
    if (probe.LeavesOutSecondView()) {
        notes += ProgressTexts::secondViewNote;
    }
    return notes;
}

// Decoding allocates by the declared size: a file declaring an absurd picture is refused first.
std::unique_ptr<VideoStreamPlan const> PlanVideoStreams(Converter::IMPL& converter, std::string const& name,
                                                        VideoProbe const& probe,
                                                        Converter::ConversionParams const& params,
                                                        H264Encoder const& encoder) {
    try {
        return std::make_unique<VideoStreamPlan const>(probe.tracks, params.videoQuality,
                                                       params.videoDownscale, encoder);
    } catch (std::runtime_error const& error) {
        FailVideo(converter, name, 100, error.what());
    }
}

} // namespace

void Converter::IMPL::ConvertVideoFile(Path const& file, Path const& output, ConversionParams const& params,
                                       VideoJob const& video) {
    std::string const name = file.GetName();
    TemporaryOutput target(output, video.sourceTimes);
    // What the engine writes, before the metadata goes in; never committed, so always removed.
    TemporaryOutput const muxed(output);
    ReportProgress(0, name + " - Checking video file");
    // The dispatcher probed the file when it decided when the video may start.
    if (!video.probe) {
        FailVideo(*this, name, 100, video.probeFailure);
    }
    VideoProbe const& probe = *video.probe;
    std::string const note = ConversionNotes(probe);
    ReportProgress(0, name + " - Converting video file" + note);

    // Anything but HEVC is already playable everywhere: it keeps its streams, and its bytes too when it is
    // in the target's container already.
    if (!probe.HoldsHEVC()) {
        if (probe.container == ContainerFor(params.videoFormat)) {
            if (!file.CopyTo(target.GetTemporaryPath())) {
                FailVideo(*this, name, 100, "Cannot copy the video file");
            }
            FinishVideo(*this, file, target, 100);
        } else if (Transcode(file.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(), nullptr,
                             nullptr, RemuxOptions())) {
            FailVideo(*this, name, 100, "Video remuxing failed");
        } else {
            FinishMuxedVideo(*this, file, muxed.GetTemporaryPath(), target, 100);
        }
        return;
    }
    H264Encoder const encoder = ChooseH264Encoder();
    std::unique_ptr<VideoStreamPlan const> const plan = PlanVideoStreams(*this, name, probe, params, encoder);
    // The processor threads the video's admission granted, all of them for a video converted alone.
    VideoThreads const threads =
        video.grant ? video.grant->threads : VideoThreads::ForShare(processorThreads);
    // Counted as busy, so that photos converted meanwhile decode their tiles on the threads left.
    CoreBudget::Loan const cores(threads.processorThreads - 1);
    VideoProgressContext context{this, file, 0, 0.0, false, note};
    bool const failed = Transcode(file.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(),
                                  &context, OnVideoProgress, H264Options(encoder, threads, *plan));
    double const rest = (1.0 - context.lastFraction) * 100.0;
    if (!failed) {
        FinishMuxedVideo(*this, file, muxed.GetTemporaryPath(), target, rest, note);
    } else if (context.stoppedByCancel) {
        // Stopped on the user's word: not a failed file. The temporaries go with their owners.
        ReportProgress(rest, ProgressTexts::Message(name, ProgressTexts::videoFailed));
        throw ConversionCancelled();
    } else {
        FailVideo(*this, name, rest, "Video transcoding failed");
    }
}

} // namespace HEIC
