#include "imageoutput/EncoderSettings.hpp"

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;

} // namespace

AVPixelFormat PngPixelFormat(std::uint32_t quality, bool alpha) {
    if (alpha) {
        return AV_PIX_FMT_RGBA;
    }
    return quality < 51 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
}

int JpegQmax(float quality) {
    return static_cast<int>(31.0 + static_cast<double>(quality) * 100.0 * -0.31) + 1;
}

std::optional<EncoderSettings> ImageEncoderSettings(Converter::ConversionParams const& params, bool alpha) {
    switch (static_cast<ImageFormat>(params.imageFormat)) {
    case ImageFormat::JPEG: {
        float const quality = static_cast<float>(params.imageQuality) * 0.01f;
        return EncoderSettings{"mjpeg", quality, 1, JpegQmax(quality), -1, -1};
    }
    case ImageFormat::PNG:
        return EncoderSettings{
            pngEncoderName, -1.0f, -1, -1, pngCompressionLevel, PngPixelFormat(params.imageQuality, alpha)};
    default:
        return std::nullopt;
    }
}

} // namespace HEIC
