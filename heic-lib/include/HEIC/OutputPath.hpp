#pragma once

#include <cstdint>
#include <string>

namespace HEIC {

// The output naming rule. From the source's extension it decides which conversion applies: it sets to -1
// whichever of the two formats (Converter::ConversionParams::ImageFormat and VideoFormat values) does not
// apply, and returns the output path in the destination folder, or the empty text when nothing applies.
// Throws "Empty file name" for an empty source.
std::string MakeOutputPath(std::string const& source, std::string const& destination,
                           std::int32_t& imageFormat, std::int32_t& videoFormat);

// MakeOutputPath for the image conversion alone.
std::string MakeImageOutputPath(std::string const& source, std::string const& destination,
                                std::int32_t& imageFormat);

} // namespace HEIC
