#include "driver/ConverterIMPL.hpp"

#include "imageoutput/ImageConversion.hpp"

namespace HEIC {

// The image step: output is the path reserved for the file (or the thumbnail's path), and otherPictures
// reserves those of its other pictures and motionVideo the movie beside a motion photo, so two files of a
// batch never write the same image.
Path Converter::IMPL::ConvertImageFile(Path const& file, Path const& output, ItemIDGetter const& itemIDGetter,
                                       ConversionParams params, ThumbnailSize size,
                                       OtherPictureOutput const& otherPictures,
                                       MotionVideoOutput const& motionVideo) {
    return ConvertImage(*this, file, output, itemIDGetter, params, size, otherPictures, motionVideo);
}

} // namespace HEIC
