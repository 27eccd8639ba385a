#pragma once

#include "HEIC/Path.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace HEIC {

// Where the movie of a motion photo lies in its file, after the picture.
struct EmbeddedVideo {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The movie a HEIC motion photo carries: the payload of its top-level `mpvd` box (Samsung's and the
// Motion Photo format's place for it), or else the bytes that the XMP's Container directory names for its
// MotionPhoto item, counted from the end of the file. Either must begin with a file type box, so that
// stale XMP (an edited file whose video is gone) finds nothing. Nothing for a file without a video.
std::optional<EmbeddedVideo> FindEmbeddedVideo(Path const& file, std::string const& xmp);

// Writes length bytes of source from offset onto the end of destination; false when a byte could not be
// read or written.
bool AppendFileBytes(Path const& source, std::uint64_t offset, std::uint64_t length, std::FILE* destination);

} // namespace HEIC
