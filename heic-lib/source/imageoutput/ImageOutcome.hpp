#pragma once

#include "HEIC/Path.hpp"
#include "HEIC/ProgressTexts.hpp"
#include "common/ProgressSink.hpp"
#include "common/TemporaryOutput.hpp"
#include "exif/ImageMetadata.hpp"

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace HEIC {

// The two ends of one image conversion, shared by the HEIC, JPEG and PNG inputs.

// Moves the complete output onto its final name (with the input's times, when the output was given them)
// and reports the rest of the output's progress, increment, as done: the whole file's unless the file has
// several pictures. note follows the status (ProgressTexts::hdrConversionNote for a picture rendered from
// HDR); the status is the file's success unless the file's line waits for more pictures.
void FinishImageOutput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                       double increment = 100, std::string_view note = {},
                       std::string_view status = ProgressTexts::imageSucceeded);

// Reports the rest of the output's progress, increment, with the failure status (for example "Conversion
// failed") and fails the file with message, so the batch names it; the unfinished output goes with its
// temporary.
[[noreturn]] void FailImageOutput(ProgressSink& progress, Path const& input, std::string_view status,
                                  std::string const& message, double increment = 100);

// How writing an output file ended, with the system's word for a failure: a full disk, a folder that
// cannot be written.
struct WriteResult {
    enum class Outcome { Written, CannotOpen, Failed };
    Outcome outcome = Outcome::Written;
    // errno of the failing call, 0 when the failure was not the system's (a writer that gave up).
    int systemError = 0;

    bool Written() const { return outcome == Outcome::Written; }
    // "Could not open output file: Permission denied", "Could not write output file: No space left on
    // device"; without the cause when there is none.
    std::string FailureText() const;
};

// Creates or truncates the file (or, with mode "ab", appends to it), lets write fill it and closes it;
// Failed when write says so or when the bytes cannot be flushed.
WriteResult WriteOutputFile(Path const& path, std::function<bool(std::FILE*)> const& write,
                            char const* mode = "wb");

// Writes an encoded JPEG or PNG picture with the metadata in its segments or chunks.
WriteResult WritePictureWithMetadata(Path const& path, std::span<std::uint8_t const> picture, bool jpeg,
                                     ImageMetadata const& metadata);

} // namespace HEIC
