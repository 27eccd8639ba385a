#include "ConverterIMPL.hpp"

#include <stdexcept>

namespace HEIC {

// The conversion steps of one file. Neither the transcoding engine nor the image pipeline is part of the
// library yet, so both steps fail the file instead of leaving it unconverted without a word.
void Converter::IMPL::ConvertVideoFile(Path const& file, Path const&, ConversionParams const&) {
    throw std::runtime_error("Video conversion is not available for " + file.GetPath());
}

Path Converter::IMPL::ConvertImageFile(Path const& file, Path const&, ItemIDGetter const&, ConversionParams,
                                       ThumbnailSize) {
    throw std::runtime_error("Image conversion is not available for " + file.GetPath());
}

} // namespace HEIC
