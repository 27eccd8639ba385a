#include "ThumbnailCommand.hpp"

#include "DestinationCheck.hpp"
#include "ExitStatus.hpp"
#include "FFmpegLogRelay.hpp"
#include "InputCollector.hpp"

#include "HEIC/OutputPath.hpp"
#include "HEIC/VideoThumbnail.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

using Params = HEIC::Converter::ConversionParams;

constexpr auto jpeg = static_cast<std::int32_t>(Params::ImageFormat::JPEG);
constexpr auto mov = static_cast<std::int32_t>(Params::VideoFormat::MOV);
constexpr auto none = static_cast<std::int32_t>(Params::ImageFormat::None);

// The desktop list's thumbnail settings: a full-quality JPEG (a PNG for a PNG source) with its EXIF block.
Params ThumbnailParams() {
    return Params{jpeg, 100, 1.0f, true, none, 70, 1.0f};
}

// The engine's naming rule tells videos from images by their extension.
bool IsVideo(std::string const& file) {
    std::int32_t imageFormat = jpeg;
    std::int32_t videoFormat = mov;
    HEIC::MakeOutputPath(file, "", imageFormat, videoFormat);
    return videoFormat != none;
}

// A video's thumbnail is its first frame, upright, fitted into 96 x 96 and written as a JPEG.
HEIC::Path VideoThumbnail(std::string const& file, std::string const& destination) {
    std::string const output = HEIC::MakeVideoThumbnail(file, destination);
    if (output.empty()) {
        throw std::runtime_error("Cannot make a thumbnail of the video " + file);
    }
    return HEIC::Path(output);
}

} // namespace

int ThumbnailCommand::Run(Options const& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> files;
    try {
        files = InputCollector::Collect(options.inputs);
    } catch (InputCollector::MissingInput const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::BadUsage;
    }
    // The thumbnail of a JPEG is named like its source, so the source's own folder is refused here too.
    DestinationCheck::Rules const rules{options.createDestination, false};
    if (std::optional<std::string> const refusal =
            DestinationCheck::Refusal(options.destination, files, rules)) {
        err << "heicconv: " << *refusal << std::endl;
        return ExitStatus::BadUsage;
    }
    std::string const& file = files.front();
    // One small picture needs no running commentary: FFmpeg's errors only.
    FFmpegLogRelay const log([&err](int level, std::string const& line) {
        if (level <= AV_LOG_ERROR) {
            err << line << std::endl;
        }
    });
    try {
        HEIC::Path const written =
            IsVideo(file) ? VideoThumbnail(file, options.destination)
                          : HEIC::Converter().ExtractThumbnail(
                                HEIC::Path(file), HEIC::Path(options.destination), ThumbnailParams());
        if (!options.quiet) {
            out << written.GetPath() << std::endl;
        }
    } catch (std::exception const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
    return ExitStatus::Success;
}
