#include "HEIC/VideoThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/OutputPath.hpp"
#include "HEIC/Transcode.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;
constexpr std::int32_t None = -1;

// Fits the frame into the thumbnail square, keeping its aspect ratio.
std::string FitFilter(std::uint32_t side) {
    std::string const text = std::to_string(side);
    return "scale=w=" + text + ":h=" + text + ":force_original_aspect_ratio=decrease:in_range=jpeg";
}

// The first frame, turned upright and fitted by filter, which must outlive the options; the audio is
// copied and everything else left to the engine and the container. The image muxer's own choice of encoder
// is JPEG.
TranscodeOptions ThumbnailOptions(ThumbnailRequest const& request, std::string const& filter) {
    TranscodeOptions options;
    options.maxFrames = 1;
    options.autoRotate = 1;
    options.useFilters = 1;
    options.videoFilter = filter.c_str();
    if (request.format == ThumbnailRequest::Format::PNG) {
        options.videoEncoder = "png";
    }
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    options.renderHdrAsSdr = 1;
    return options;
}

} // namespace

std::string MakeVideoThumbnail(std::string const& source, std::string const& destination,
                               ThumbnailRequest const& request) {
    std::int32_t format = static_cast<std::int32_t>(
        request.format == ThumbnailRequest::Format::PNG ? ImageFormat::PNG : ImageFormat::JPEG);
    std::string const output = MakeImageOutputPath(source, destination, format);
    if (format == None) {
        throw std::runtime_error("Cannot get thumbnail of video " + source);
    }
    std::string const filter = FitFilter(request.side);
    bool const failed =
        Transcode(source.c_str(), output.c_str(), nullptr, nullptr, ThumbnailOptions(request, filter));
    return failed ? std::string() : output;
}

} // namespace HEIC
