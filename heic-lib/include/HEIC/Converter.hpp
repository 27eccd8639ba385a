#pragma once

#include "HEIC/Path.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HEIC {

// The conversion library's entry point: converts a batch of files into a destination folder on worker
// threads, reports progress through one callback and ends with one exception listing the failed files.
class Converter {
public:
    struct ConversionParams {
        enum class ImageFormat : std::int32_t { None = -1, JPEG = 0, PNG = 1 };
        enum class VideoFormat : std::int32_t { None = -1, MOV = 0, MP4 = 1 };
        // What an output does to a file of its name that was in the destination before the batch.
        enum class ExistingOutputs : std::int32_t {
            // Writes over it.
            Replace = 0,
            // Leaves it and takes the first free "name-N.ext" instead.
            KeepBoth = 1,
        };
        // The values the format fields hold, as plain numbers like those of the settings file.
        static constexpr std::int32_t none = static_cast<std::int32_t>(ImageFormat::None);
        static constexpr std::int32_t jpeg = static_cast<std::int32_t>(ImageFormat::JPEG);
        static constexpr std::int32_t png = static_cast<std::int32_t>(ImageFormat::PNG);
        static constexpr std::int32_t mov = static_cast<std::int32_t>(VideoFormat::MOV);
        static constexpr std::int32_t mp4 = static_cast<std::int32_t>(VideoFormat::MP4);
        static_assert(none == static_cast<std::int32_t>(VideoFormat::None));

        // An ImageFormat value; None leaves images alone.
        std::int32_t imageFormat = none;
        // 0 to 100; for JPEG, libjpeg's quality, which chooses the quantization tables.
        std::uint32_t imageQuality = 0;
        float imageDownscale = 0.0f;
        bool keepEXIF = false;
        // A VideoFormat value; None leaves videos alone.
        std::int32_t videoFormat = none;
        // In percent; scales the target bit rate.
        std::uint32_t videoQuality = 0;
        // Each side of the picture is divided by 2 to the power videoDownscale / 2.
        float videoDownscale = 0.0f;
        // JPEG outputs of photos with an HDR gain map carry it (Ultra HDR JPEG); PNG outputs stay SDR.
        bool keepHDR = false;
        // The video of a motion photo goes with its picture: appended to a JPEG output as a Motion Photo,
        // beside a PNG output as a movie of videoFormat's container (left out when that is None).
        bool keepMotionVideo = false;
        ExistingOutputs existingOutputs = ExistingOutputs::Replace;
    };

    // What has become of one file of a batch, reported whenever it changes.
    struct FileReport {
        enum class State { Converting, Converted, Failed, Cancelled, Skipped };

        // The file's position in the list given to Convert.
        std::size_t index = 0;
        State state = State::Converting;
        // How much of this file is done, 0 to 100.
        double percent = 0.0;
        // Converted: the path of the file written.
        std::string output;
        // Failed: why.
        std::string reason;
        // The file's latest progress message ("NAME - STATUS"); at its end, the status it ended with.
        std::string message = {};
        // At its end: what the conversion changed or left out ("The JPEG has no transparency: the picture
        // is composed over white"), each once, in the order they came.
        std::vector<std::string> notes = {};
        // Converted: the other files written for it (the outputs of its other pictures, a motion photo's
        // video beside its picture), in the order they were written.
        std::vector<std::string> otherOutputs = {};

        // The file ran and is done, however many pictures it holds: converted, failed, or cancelled once
        // started (a file cancelled before it started has no message).
        bool HasEnded() const {
            return state == State::Converted || state == State::Failed ||
                   (state == State::Cancelled && !message.empty());
        }
    };

    // Progress increment in percent of one file since the last report for that file, and a message.
    using ProgressCallback = std::function<void(double, std::string const&)>;
    using FileCallback = std::function<void(FileReport const&)>;

    struct IMPL;

    Converter();
    Converter(Converter const&) = delete;
    Converter& operator=(Converter const&) = delete;
    virtual ~Converter();

    // The callback runs on worker threads, one call at a time; it must not call back into the converter.
    void SetProgressCallback(ProgressCallback callback);
    // Runs like the progress callback. A file is reported Converting when its worker starts it and with
    // each of its progress reports, then once Converted, Failed, Cancelled (stopped by Cancel or never
    // started) or Skipped (neither an image nor a video to convert).
    void SetFileCallback(FileCallback callback);
    // Files not yet handed out are skipped and running videos stop; never undone.
    void Cancel();
    bool IsCancelled() const;

    // Without execute: the number of files that would be converted. With execute: converts them and
    // returns 0, or throws one std::runtime_error listing the files that failed. An empty list throws
    // "No files provided".
    std::size_t Convert(std::vector<Path> const& files, Path const& destination,
                        ConversionParams const& params, bool execute) const;

    // Writes a small JPEG (or PNG for a PNG source, or when params ask for PNG) thumbnail of an image file,
    // fitted into a square of the given side, into destination and returns its path.
    Path ExtractThumbnail(Path const& file, Path const& destination, ConversionParams params,
                          std::uint32_t side = 96) const;

private:
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
