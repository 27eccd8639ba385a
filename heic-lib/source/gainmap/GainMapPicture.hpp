#pragma once

#include "gainmap/GainMapSource.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <optional>
#include <string>

namespace HEIC {

class File;

// The gain map of source decoded and laid out exactly like the picture whose geometry is given: the
// picture's clean aperture scaled to the map's size, the picture's rotation (none when the picture keeps
// an EXIF orientation instead), and an Apple map rewritten in the log encoding of its metadata. Nothing,
// with a log line under name, when the map does not have the picture's aspect ratio or cannot be decoded:
// the picture is then written without it.
std::optional<PictureCanvas> ComposeGainMap(File const& file, GainMapSource const& source,
                                            ImageGeometry const& picture, std::string const& name);

} // namespace HEIC
