#include "driver/ConverterIMPL.hpp"

#include "imageoutput/ImageConversion.hpp"

namespace HEIC {

// The image step: output is the path reserved for the file (or the thumbnail's path), so two files of a
// batch never write the same image.
Path Converter::IMPL::ConvertImageFile(Path const& file, Path const& output, ItemIDGetter const& itemIDGetter,
                                       ConversionParams params, ThumbnailSize size) {
    return ConvertImage(*this, file, output, itemIDGetter, params, size);
}

} // namespace HEIC
