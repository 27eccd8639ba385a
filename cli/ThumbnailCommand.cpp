#include "ThumbnailCommand.hpp"

#include "DestinationCheck.hpp"
#include "ExitStatus.hpp"
#include "FFmpegLogRelay.hpp"
#include "InputCollector.hpp"

#include "HEIC/ImageThumbnail.hpp"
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
    std::optional<std::vector<std::string>> const collected =
        InputCollector::CollectReporting(options.inputs, err);
    if (!collected) {
        return ExitStatus::BadUsage;
    }
    std::vector<std::string> const& files = *collected;
    // The thumbnail of a JPEG is named like its source, so the source's own folder is refused here too.
    DestinationCheck::Rules const rules{options.createDestination, false};
    if (DestinationCheck::IsRefused(options.destination, files, rules, err)) {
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
        HEIC::Path const written = IsVideo(file)
                                       ? VideoThumbnail(file, options.destination)
                                       : HEIC::Path(HEIC::MakeImageThumbnail(file, options.destination));
        if (!options.quiet) {
            out << written.GetPath() << std::endl;
        }
    } catch (std::exception const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
    return ExitStatus::Success;
}
