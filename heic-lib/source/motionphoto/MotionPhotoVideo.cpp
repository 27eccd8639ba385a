/*
 * Names and converts the movie of a motion photo. PathBeside derives the output path from the
 * picture's, and ConvertMotionVideo copies the embedded bytes into a temporary file, probes that
 * file and hands it to the movie conversion. Progress passes through TextsOnlyProgress, which
 * forwards messages and cancellation but reports an increment of 0.
 */
#include "motionphoto/MotionPhotoVideo.hpp"

#include "HEIC/OutputPath.hpp"
#include "common/CoreBudget.hpp"
#include "common/TemporaryOutput.hpp"
#include "transcode/MovieConversion.hpp"
#include "transcode/VideoProbe.hpp"
#include "transcode/VideoProgressContext.hpp"

#include <stdexcept>

namespace HEIC {

namespace {

// The video's texts shown under the photo's name, its increments left out: the photo's share of the file
// is reported when the picture is done.
class TextsOnlyProgress : public ProgressSink {
public:
    explicit TextsOnlyProgress(ProgressSink& progress) : progress(progress) {}
    void ReportProgress(double, std::string const& message) override { progress.ReportProgress(0, message); }
    bool IsCancelled() const override { return progress.IsCancelled(); }

private:
    ProgressSink& progress;
};

} // namespace

std::string MotionVideoOutput::PathBeside(Path const& picturePath) const {
    std::string const path = picturePath.GetPath();
    std::string const name = picturePath.GetName();
    std::string const extension = picturePath.GetExtension();
    // The extra 1 removes the dot: "IMG.heic" with extension "heic" keeps 8 - 4 - 1 = 3
    // characters, "IMG".
    std::string const stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::int32_t imageFormat = Converter::ConversionParams::none;
    std::int32_t format = videoFormat;
    std::string const wanted =
        MakeOutputPath(stem + ".mov", path.substr(0, path.size() - name.size()), imageFormat, format);
    // When a reserve callback is set, the path it returns replaces the wanted one, so callers must
    // use the result and not rebuild the name.
    return reserve ? reserve(wanted) : wanted;
}

void ConvertMotionVideo(ProgressSink& progress, Path const& input, EmbeddedVideo const& video,
                        Path const& destination, Converter::ConversionParams params,
                        std::int32_t videoFormat) {
    // The engine reads files: the video is copied out beside the output, and removed with its owner.
    TemporaryOutput const extracted(Path(destination.GetPath() + ".mp4"));
    Path const& source = extracted.GetTemporaryPath();
    std::FILE* const file = std::fopen(source.GetPath().c_str(), "wb");
    bool const copied = file != nullptr && AppendFileBytes(input, video.offset, video.length, file);
    // The order matters: fclose runs before the copy result is looked at, so an opened file is
    // closed even after a failed copy. Its own result counts because buffered bytes may fail to
    // reach the disk only then.
    if (file == nullptr || std::fclose(file) != 0 || !copied) {
        throw std::runtime_error("Cannot copy the motion photo video");
    }
    VideoProbe const probe = ProbeVideo(source.GetPath());
    // The parameters were taken by value, so this choice of format does not reach the caller's.
    params.videoFormat = videoFormat;
    TextsOnlyProgress texts(progress);
    // The context points to texts, which must outlive the conversion. It is given the photo's
    // path, not that of the temporary copy.
    VideoProgressContext context{&texts, input, 0, 0.0, false, ""};
    ConvertMovie(source, probe, destination, params, VideoThreads::ForShare(CoreBudget::UsableThreads()),
                 context);
}

} // namespace HEIC
