#include "HEIC/ImageThumbnail.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/Path.hpp"

namespace HEIC {

std::string MakeImageThumbnail(std::string const& source, std::string const& destination,
                               ThumbnailRequest const& request) {
    using ImageFormat = Converter::ConversionParams::ImageFormat;
    Converter::ConversionParams params{};
    params.imageFormat = static_cast<std::int32_t>(
        request.format == ThumbnailRequest::Format::PNG ? ImageFormat::PNG : ImageFormat::JPEG);
    params.imageQuality = 100;
    params.imageDownscale = 0.0F;
    params.keepEXIF = true;
    params.videoFormat = static_cast<std::int32_t>(Converter::ConversionParams::VideoFormat::None);
    params.videoQuality = 70;
    params.videoDownscale = 1.0F;
    return Converter().ExtractThumbnail(Path(source), Path(destination), params, request.side).GetPath();
}

} // namespace HEIC
