#include "HEIC/VideoThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/OutputPath.hpp"
#include "HEIC/Transcode.hpp"

#include <cstdint>
#include <stdexcept>

namespace HEIC {

namespace {

constexpr auto JPEG = static_cast<std::int32_t>(Converter::ConversionParams::ImageFormat::JPEG);
constexpr std::int32_t None = -1;

// The first frame, turned upright and fitted into the thumbnail square; the audio is copied and everything
// else left to the engine and the container.
TranscodeOptions ThumbnailOptions() {
    TranscodeOptions options;
    options.maxFrames = 1;
    options.autoRotate = 1;
    options.useFilters = 1;
    options.videoFilter = "scale=w=96:h=96:force_original_aspect_ratio=decrease:in_range=jpeg";
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    return options;
}

} // namespace

std::string MakeVideoThumbnail(std::string const& source, std::string const& destination) {
    std::int32_t format = JPEG;
    std::string const output = MakeImageOutputPath(source, destination, format);
    if (format == None) {
        throw std::runtime_error("Cannot get thumbnail of video " + source);
    }
    bool const failed = Transcode(source.c_str(), output.c_str(), nullptr, nullptr, ThumbnailOptions());
    return failed ? std::string() : output;
}

} // namespace HEIC
