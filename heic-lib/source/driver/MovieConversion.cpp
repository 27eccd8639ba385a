#include "driver/MovieConversion.hpp"

#include "common/SizeText.hpp"

#include "HEIC/Transcode.hpp"
#include "driver/ConversionCancelled.hpp"
#include "driver/CoreBudget.hpp"
#include "driver/TemporaryOutput.hpp"
#include "movie/MovieMetadata.hpp"
#include "transcode/VideoEncodingRules.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

constexpr auto MP4 = Converter::ConversionParams::mp4;
// The largest picture side a video may declare: beyond what cameras and H.264 levels go to.
constexpr int maxVideoSide = 16384;

MovieContainer ContainerFor(std::int32_t videoFormat) {
    return videoFormat == MP4 ? MovieContainer::MP4 : MovieContainer::QuickTime;
}

// The engine's options for an HEVC source: H.264 at the output size and bit rate, audio copied.
TranscodeOptions H264Options(H264Encoder const& encoder, VideoThreads const& threads, VideoSize size,
                             std::int64_t bitRate, std::string const& sizeFilter) {
    TranscodeOptions options;
    options.decoderThreads = threads.decoder;
    options.decoderPixelFormat = encoder.decoderPixelFormat;
    options.videoEncoder = encoder.name;
    options.videoEncoderThreads = threads.encoder;
    options.encoderPixelFormat = 0;
    options.videoBitRate = bitRate;
    options.width = size.width;
    options.height = size.height;
    options.useFilters = 1;
    options.videoFilter = sizeFilter.empty() ? nullptr : sizeFilter.c_str();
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

// Anything but HEVC is already playable everywhere: it keeps its streams, and its bytes too when it is in
// the target's container already.
void CopyOrRemux(Path const& source, VideoProbe const& probe, Path const& destination,
                 std::int32_t videoFormat) {
    if (probe.container == ContainerFor(videoFormat)) {
        if (!source.CopyTo(destination)) {
            throw std::runtime_error("Cannot copy the video file");
        }
        return;
    }
    // Muxers keep only the few tags they know; the movie as muxed gets the source's metadata and its
    // header moved to the front on the way to the output.
    TemporaryOutput const muxed(destination);
    if (Transcode(source.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(), nullptr, nullptr,
                  RemuxOptions())) {
        throw std::runtime_error("Video remuxing failed");
    }
    WriteMovieWithSourceMetadata(source, muxed.GetTemporaryPath(), destination);
}

} // namespace

void ConvertMovie(Path const& source, VideoProbe const& probe, Path const& destination,
                  Converter::ConversionParams const& params, VideoThreads const& threads,
                  VideoProgressContext& context) {
    if (probe.decoderName != "hevc") {
        return CopyOrRemux(source, probe, destination, params.videoFormat);
    }
    // Decoding allocates by the declared size: a file declaring an absurd picture is refused first.
    if (probe.size.width > maxVideoSide || probe.size.height > maxVideoSide) {
        throw std::runtime_error("The video picture of " + SizeText(probe.size.width, probe.size.height) +
                                 " pixels exceeds " + SizeText(maxVideoSide, maxVideoSide));
    }
    H264Encoder const encoder = ChooseH264Encoder();
    std::optional<VideoSize> const size =
        ScaledVideoSize(probe.size, params.videoDownscale, encoder.widthMultiple);
    if (!size) {
        throw std::runtime_error("The video has no usable picture size");
    }
    std::int64_t const bitRate = TargetVideoBitRate(params.videoQuality, *size, probe.size, probe.bitRate);
    std::string const sizeFilter = VideoSizeFilter(probe.size, *size);
    // What the engine writes, before the metadata goes in; never committed, so always removed.
    TemporaryOutput const muxed(destination);
    bool failed = false;
    {
        // Counted as busy, so that photos converted meanwhile decode their tiles on the threads left.
        CoreBudget::Loan const cores(threads.processorThreads - 1);
        failed = Transcode(source.GetPath().c_str(), muxed.GetTemporaryPath().GetPath().c_str(), &context,
                           OnVideoProgress, H264Options(encoder, threads, *size, bitRate, sizeFilter));
    }
    if (failed && context.stoppedByCancel) {
        throw ConversionCancelled();
    }
    if (failed) {
        throw std::runtime_error("Video transcoding failed");
    }
    WriteMovieWithSourceMetadata(source, muxed.GetTemporaryPath(), destination);
}

} // namespace HEIC
