#include "imageoutput/ImageOutcome.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "exif/PngChunks.hpp"

#include <memory>
#include <stdexcept>

namespace HEIC {

void FinishImageOutput(ProgressSink& progress, Path const& input, TemporaryOutput& output, double increment,
                       std::string_view note, std::string_view status) {
    output.Commit();
    progress.ReportProgress(increment,
                            ProgressTexts::Message(FileNameOf(input.GetPath()), status) + std::string(note));
}

void FailImageOutput(ProgressSink& progress, Path const& input, std::string_view status,
                     std::string const& message, double increment) {
    progress.ReportProgress(increment, ProgressTexts::Message(FileNameOf(input.GetPath()), status));
    throw std::runtime_error(message);
}

WriteResult WriteOutputFile(Path const& path, std::function<bool(std::FILE*)> const& write) {
    // A writer that throws still has the file closed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.GetPath().c_str(), "wb"),
                                                         std::fclose);
    if (!file) {
        return WriteResult::CannotOpen;
    }
    bool const written = write(file.get());
    bool const closed = std::fclose(file.release()) == 0;
    return written && closed ? WriteResult::Written : WriteResult::Failed;
}

WriteResult WritePictureWithMetadata(Path const& path, std::span<std::uint8_t const> picture, bool jpeg,
                                     ImageMetadata const& metadata) {
    return WriteOutputFile(path, [&](std::FILE* file) {
        return jpeg ? WriteJpegWithMetadata(file, picture.data(), picture.size(), metadata)
                    : WritePngWithMetadata(file, picture.data(), picture.size(), metadata);
    });
}

} // namespace HEIC
