#pragma once

#include "HEIC/ThumbnailRequest.hpp"

#include <string>

namespace HEIC {

// Writes the thumbnail of a photo into the destination folder: a full-quality picture fitted into the
// requested square that keeps the EXIF block; a JPEG (a PNG for a PNG source) unless a PNG is asked for.
// Returns its path; throws as Converter::ExtractThumbnail does.
std::string MakeImageThumbnail(std::string const& source, std::string const& destination,
                               ThumbnailRequest const& request = {});

} // namespace HEIC
