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

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

using Params = HEIC::Converter::ConversionParams;

// Thumbnails written into a folder are those of the desktop window's list.
constexpr auto FormatOfFileLists = HEIC::ThumbnailRequest::Format::JPEG;

namespace fs = std::filesystem;

// The engine's naming rule tells videos from images by their extension.
bool IsVideo(std::string const& file) {
    std::int32_t imageFormat = Params::jpeg;
    std::int32_t videoFormat = Params::mov;
    HEIC::MakeOutputPath(file, "", imageFormat, videoFormat);
    return videoFormat != Params::none;
}

// A video's thumbnail is its first frame, upright and fitted into the square.
HEIC::Path VideoThumbnail(std::string const& file, std::string const& destination,
                          HEIC::ThumbnailRequest const& request) {
    std::string const output = HEIC::MakeVideoThumbnail(file, destination, request);
    if (output.empty()) {
        throw std::runtime_error("Cannot make a thumbnail of the video " + file);
    }
    // As a photo's thumbnail, it carries its source's time, which file managers compare with the source's
    // to tell whether the thumbnail is still current.
    fs::last_write_time(output, fs::last_write_time(file));
    return HEIC::Path(output);
}

HEIC::Path WriteThumbnail(std::string const& file, std::string const& destination,
                          HEIC::ThumbnailRequest const& request) {
    return IsVideo(file) ? VideoThumbnail(file, destination, request)
                         : HEIC::Path(HEIC::MakeImageThumbnail(file, destination, request));
}

// A file named .jpg or .jpeg gets a JPEG; anything else a PNG, the format of desktop thumbnails.
HEIC::ThumbnailRequest::Format FormatFor(fs::path const& output) {
    std::string extension = output.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool const jpeg = extension == ".jpg" || extension == ".jpeg";
    return jpeg ? HEIC::ThumbnailRequest::Format::JPEG : HEIC::ThumbnailRequest::Format::PNG;
}

// A private folder beside the requested file, gone with this object whatever happened inside it.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path const& beside) {
        std::string pattern = (beside.parent_path() / ".heicconv-thumbnail-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("Cannot write into the folder of " + beside.string());
        }
        path = pattern;
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path;
};

// The thumbnail is made in a scratch folder beside the requested file and then renamed onto it, so that a
// file manager never reads half a picture and a failure leaves the requested name untouched.
HEIC::Path WriteThumbnailFile(std::string const& file, fs::path const& output, std::uint32_t side) {
    fs::path const absolute = fs::absolute(output);
    std::error_code ignored;
    if (fs::equivalent(file, absolute, ignored)) {
        throw std::runtime_error("The thumbnail would replace its source " + file);
    }
    ScratchFolder const scratch(absolute);
    HEIC::Path const written = WriteThumbnail(file, (scratch.path / "").string(), {side, FormatFor(output)});
    fs::rename(written.GetPath(), absolute);
    return HEIC::Path(output.string());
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
    if (options.thumbnailOutput.empty() &&
        DestinationCheck::IsRefused(options.destination, files, rules, err)) {
        return ExitStatus::BadUsage;
    }
    std::string const& file = files.front();
    // One small picture needs no running commentary: FFmpeg's own lines only when asked for.
    FFmpegLogRelay const log(options.verbose ? AV_LOG_WARNING : AV_LOG_QUIET,
                             [&err](int, std::string const& line) { err << line << std::endl; });
    try {
        HEIC::Path const written =
            options.thumbnailOutput.empty()
                ? WriteThumbnail(file, options.destination, {options.thumbnailSide, FormatOfFileLists})
                : WriteThumbnailFile(file, options.thumbnailOutput, options.thumbnailSide);
        if (!options.quiet) {
            out << written.GetPath() << std::endl;
        }
    } catch (std::exception const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
    return ExitStatus::Success;
}
