#include "driver/ConverterIMPL.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "common/ConversionCancelled.hpp"
#include "common/TemporaryOutput.hpp"
#include "transcode/MovieConversion.hpp"
#include "transcode/VideoProbe.hpp"
#include "transcode/VideoProgressContext.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

namespace {

// Reports the end of the file's progress as failed and fails the file, so the batch names it.
[[noreturn]] void FailVideo(Converter::IMPL& converter, std::string const& name, double increment,
                            std::string const& message) {
    converter.ReportProgress(increment, ProgressTexts::Message(name, ProgressTexts::videoFailed));
    throw std::runtime_error(message);
}

// Puts the complete output in place and reports the rest of the file's progress.
void FinishVideo(Converter::IMPL& converter, Path const& source, TemporaryOutput& output, double increment,
                 std::string const& note) {
    std::string const name = source.GetName();
    try {
        output.Commit();
    } catch (std::runtime_error const& error) {
        FailVideo(converter, name, increment, error.what());
    }
    converter.ReportProgress(increment, ProgressTexts::Message(name, ProgressTexts::videoSucceeded) + note);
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

} // namespace

void Converter::IMPL::ConvertVideoFile(Path const& file, Path const& output, ConversionParams const& params,
                                       VideoJob const& video) {
    std::string const name = file.GetName();
    TemporaryOutput target(output, video.sourceTimes);
    ReportProgress(0, name + " - Checking video file");
    // The dispatcher probed the file when it decided when the video may start.
    if (!video.probe) {
        FailVideo(*this, name, 100, video.probeFailure);
    }
    VideoProbe const& probe = *video.probe;
    std::string const note = ConversionNotes(probe);
    ReportProgress(0, name + " - Converting video file" + note);
    // The processor threads the video's admission granted, all of them for a video converted alone.
    VideoThreads const threads =
        video.grant ? video.grant->threads : VideoThreads::ForShare(processorThreads);
    VideoProgressContext context{this, file, 0, 0.0, false, note};
    auto const rest = [&context] { return (1.0 - context.lastFraction) * 100.0; };
    std::vector<std::string> leftOut;
    try {
        leftOut = ConvertMovie(file, probe, target.GetTemporaryPath(), params, threads, context);
    } catch (ConversionCancelled const&) {
        // Stopped on the user's word: not a failed file. The temporaries go with their owners.
        ReportProgress(rest(), ProgressTexts::Message(name, ProgressTexts::videoFailed));
        throw;
    } catch (std::runtime_error const& error) {
        FailVideo(*this, name, rest(), error.what());
    }
    FinishVideo(*this, file, target, rest(), note + ProgressTexts::LeftOutTracksNote(leftOut));
}

} // namespace HEIC
