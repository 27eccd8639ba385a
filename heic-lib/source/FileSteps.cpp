#include "ConverterIMPL.hpp"

#include <stdexcept>

namespace HEIC {

// The image pipeline is not part of the library yet, so the image step fails the file instead of leaving
// it unconverted without a word.
Path Converter::IMPL::ConvertImageFile(Path const& file, Path const&, ItemIDGetter const&, ConversionParams,
                                       ThumbnailSize) {
    throw std::runtime_error("Image conversion is not available for " + file.GetPath());
}

} // namespace HEIC
