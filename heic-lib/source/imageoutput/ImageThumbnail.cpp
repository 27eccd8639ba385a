#include "HEIC/ImageThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/Path.hpp"

namespace HEIC {

std::string MakeImageThumbnail(std::string const& source, std::string const& destination) {
    Converter::ConversionParams params{};
    params.imageFormat = static_cast<std::int32_t>(Converter::ConversionParams::ImageFormat::JPEG);
    params.imageQuality = 100;
    params.imageDownscale = 1.0F;
    params.keepEXIF = true;
    params.videoFormat = static_cast<std::int32_t>(Converter::ConversionParams::VideoFormat::None);
    params.videoQuality = 70;
    params.videoDownscale = 1.0F;
    return Converter().ExtractThumbnail(Path(source), Path(destination), params).GetPath();
}

} // namespace HEIC
