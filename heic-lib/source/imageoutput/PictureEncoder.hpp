#pragma once

#include "HEIC/Converter.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

// How the still-image encoder is set up for one output format.
struct EncoderSettings {
    std::string encoderName;
    // Negative numbers leave the encoder's own default.
    float quality = -1.0f;
    int qmin = -1;
    int qmax = -1;
    int compressionLevel = -1;
    int pixelFormat = -1;
};

// The zlib level of every PNG the converter writes.
inline constexpr int pngCompressionLevel = 3;

// A 256-colour palette up to quality 50, 24-bit colour above, 8-bit RGBA for a picture with alpha.
AVPixelFormat PngPixelFormat(std::uint32_t quality, bool alpha);

// The settings for JPEG ("mjpeg", quality mapped onto qmax) and PNG ("png", a 256-colour palette up to
// quality 50, 24-bit colour above, and 8-bit RGBA for a picture with an alpha plane at every quality,
// since the palette has no transparency); none for any other format.
std::optional<EncoderSettings> ImageEncoderSettings(Converter::ConversionParams const& params,
                                                    bool alpha = false);

// An alpha plane of the picture's size: 0 transparent, 255 opaque. Premultiplied colour samples are
// divided by it before they are stored.
struct AlphaPlane {
    std::uint8_t const* plane = nullptr;
    int stride = 0;
    bool premultiplied = false;
};

// The largest quantiser the JPEG encoder may use at a quality of imageQuality × 0.01: 10 at 70, 4 at 90,
// 1 at 100.
int JpegQmax(float quality);

// Encodes one 8-bit 4:2:0 picture, scaled to outputWidth × outputHeight (0: the picture's own size), into
// one packet. range and matrix describe the picture's samples; they decide how it is converted into what
// the encoder stores (full-range BT.601 for JPEG, RGB for PNG), so that neither a full-range nor a
// limited-range source is stretched or squeezed. On failure the result is null and, when error is given,
// it receives one of the fixed messages (which end with a line feed); a null result without a message
// means that the encoder produced no data. With an alpha plane the picture is stored as RGBA when the
// encoder's format keeps alpha and is composed over white when it does not.
PacketPointer EncodePicture(std::string const& encoderName, float quality, int width, int height,
                            std::uint8_t const* planeY, std::uint8_t const* planeU,
                            std::uint8_t const* planeV, int lumaStride, int chromaStride, int qmin, int qmax,
                            int compressionLevel, int pixelFormat, int outputWidth, int outputHeight,
                            AVColorRange range, AVColorSpace matrix, char const** error,
                            AlphaPlane const* alpha = nullptr);

} // namespace HEIC
