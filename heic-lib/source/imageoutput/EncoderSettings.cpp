/*
 * Turns the conversion parameters into the encoder name and numbers that the picture writers take,
 * with the PNG sample format chosen by alpha first and quality second.
 */
#include "imageoutput/EncoderSettings.hpp"

#include <algorithm>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;

constexpr std::uint32_t maximumQuality = 100;

} // namespace

AVPixelFormat PngPixelFormat(std::uint32_t quality, bool alpha) {
    if (alpha) {
        return AV_PIX_FMT_RGBA;
    }
    return quality < 51 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
}

std::optional<EncoderSettings> ImageEncoderSettings(Converter::ConversionParams const& params, bool alpha) {
    switch (static_cast<ImageFormat>(params.imageFormat)) {
    case ImageFormat::JPEG:
        // The quality is unsigned, so only the top needs a limit: 150 becomes 100.
        return EncoderSettings{jpegEncoderName,
                               static_cast<int>(std::min(params.imageQuality, maximumQuality)), -1, -1};
    case ImageFormat::PNG:
        return EncoderSettings{pngEncoderName, -1, pngCompressionLevel,
                               PngPixelFormat(params.imageQuality, alpha)};
    default:
        // An empty result leaves the error to the caller; ConvertToPng throws on it.
        return std::nullopt;
    }
}

} // namespace HEIC
