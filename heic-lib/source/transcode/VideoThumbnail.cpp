#include "HEIC/VideoThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/OutputPath.hpp"
#include "HEIC/Transcode.hpp"
#include "ffmpeg/FilterTexts.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

using Params = Converter::ConversionParams;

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
    std::int32_t format = request.format == ThumbnailRequest::Format::PNG ? Params::png : Params::jpeg;
    std::string const output = MakeImageOutputPath(source, destination, format);
    if (format == Params::none) {
        throw std::runtime_error("Cannot get thumbnail of video " + source);
    }
    std::string const filter = MakeScaleFilter(request.side, request.side, true);
    bool const failed =
        Transcode(source.c_str(), output.c_str(), nullptr, nullptr, ThumbnailOptions(request, filter));
    return failed ? std::string() : output;
}

} // namespace HEIC
