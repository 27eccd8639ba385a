/*
 * Ends an image conversion, either by committing the temporary output and reporting progress or by
 * reporting a failure and throwing, and writes output files through a caller's callback. Write
 * results come back as values that hold the failing call's errno, which FailureText turns into a
 * message.
 */
#include "imageoutput/ImageOutcome.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "exif/PngChunks.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace HEIC {

void FinishImageOutput(ProgressSink& progress, Path const& input, TemporaryOutput& output, double increment,
                       std::string_view note, std::string_view status) {
    // Commit comes first, so that a commit that throws leaves no success reported.
    output.Commit();
    progress.ReportProgress(increment,
                            ProgressTexts::Message(FileNameOf(input.GetPath()), status) + std::string(note));
}

void FailImageOutput(ProgressSink& progress, Path const& input, std::string_view status,
                     std::string const& message, double increment) {
    progress.ReportProgress(increment, ProgressTexts::Message(FileNameOf(input.GetPath()), status));
    throw std::runtime_error(message);
}

std::string WriteResult::FailureText() const {
    std::string const what =
        outcome == Outcome::CannotOpen ? "Could not open output file" : "Could not write output file";
    return systemError != 0 ? what + ": " + std::strerror(systemError) : what;
}

WriteResult WriteOutputFile(Path const& path, std::function<bool(std::FILE*)> const& write,
                            char const* mode) {
    // A writer that throws still has the file closed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.GetPath().c_str(), mode),
                                                         std::fclose);
    if (!file) {
        return {WriteResult::Outcome::CannotOpen, errno};
    }
    bool const written = write(file.get());
    // The stream's own failure says why; a writer that gave up for a reason of its own leaves it clear.
    int const writeError = std::ferror(file.get()) != 0 ? errno : 0;
    // Closing flushes what stdio still buffers, so a full disk may show only here; release keeps
    // the unique_ptr from closing the file a second time.
    bool const closed = std::fclose(file.release()) == 0;
    int const closeError = closed ? 0 : errno;
    if (written && closed) {
        return {};
    }
    // The write error wins, being the earlier of the two. A writer that returns false on a clean
    // stream that closes well gives 0, and FailureText then names no cause.
    return {WriteResult::Outcome::Failed, writeError != 0 ? writeError : closeError};
}

WriteResult WritePictureWithMetadata(Path const& path, std::span<std::uint8_t const> picture, bool jpeg,
                                     ImageMetadata const& metadata) {
    return WriteOutputFile(path, [&](std::FILE* file) {
        return jpeg ? WriteJpegWithMetadata(file, picture.data(), picture.size(), metadata)
                    : WritePngWithMetadata(file, picture.data(), picture.size(), metadata);
    });
}

} // namespace HEIC
