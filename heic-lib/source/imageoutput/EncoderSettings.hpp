#pragma once

#include "HEIC/Converter.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

// How the still-image encoder is set up for one output format.
struct EncoderSettings {
    std::string encoderName;
    // Negative numbers leave the encoder's own default. The quality is a JPEG's, 0 to 100: libjpeg's
    // quality, which chooses its quantization tables (JpegEncoding.hpp).
    int quality = -1;
    int compressionLevel = -1;
    int pixelFormat = -1;
};

// The encoder name of PNG outputs, which the PNG band writer writes (PngBandWriter.hpp) rather than FFmpeg.
inline constexpr char pngEncoderName[] = "png";

// The encoder name of JPEG outputs, which libjpeg codes (JpegEncoding.hpp).
inline constexpr char jpegEncoderName[] = "libjpeg";

// The zlib level of every PNG the converter writes.
inline constexpr int pngCompressionLevel = 3;

// A 256-colour palette up to quality 50, 24-bit colour above, 8-bit RGBA for a picture with alpha.
AVPixelFormat PngPixelFormat(std::uint32_t quality, bool alpha);

// The settings for JPEG ("libjpeg" at the asked quality, at most 100) and PNG ("png", a 256-colour palette up
// to quality 50, 24-bit colour above, and 8-bit RGBA for a picture with an alpha plane at every quality,
// since the palette has no transparency); none for any other format.
std::optional<EncoderSettings> ImageEncoderSettings(Converter::ConversionParams const& params,
                                                    bool alpha = false);

} // namespace HEIC
