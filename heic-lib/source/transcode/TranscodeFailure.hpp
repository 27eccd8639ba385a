#pragma once

#include "HEIC/Transcode.hpp"

#include <string>

namespace HEIC {

// The engine's call as Transcode makes it, with the way it ended: 0, or the negative FFmpeg code of the
// failure (a full disk, a stream that does not decode), which the caller puts into words.
int TranscodeWithCode(char const* inputPath, char const* outputPath, void* userData,
                      TranscodeProgressCallback progress, TranscodeOptions const& options);

// "what: the cause" for a code of TranscodeWithCode, such as "Video transcoding failed: No space left on
// device (-28)".
std::string TranscodeFailureText(std::string const& what, int code);

} // namespace HEIC
