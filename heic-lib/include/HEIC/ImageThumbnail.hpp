#pragma once

#include <string>

namespace HEIC {

// Writes the thumbnail of a photo into the destination folder with the settings the front ends' file
// lists use: a full-quality JPEG (a PNG for a PNG source) fitted into 96 x 96 that keeps the EXIF block.
// Returns its path; throws as Converter::ExtractThumbnail does.
std::string MakeImageThumbnail(std::string const& source, std::string const& destination);

} // namespace HEIC
