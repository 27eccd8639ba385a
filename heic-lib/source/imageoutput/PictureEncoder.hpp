#pragma once

#include "ffmpeg/FFmpegPointers.hpp"

#include <cstdint>
#include <string>

namespace HEIC {

// An alpha plane of the picture's size: 0 transparent, 255 opaque. Premultiplied colour samples are
// divided by it before they are stored.
struct AlphaPlane {
    std::uint8_t const* plane = nullptr;
    int stride = 0;
    bool premultiplied = false;
};

// The caller's planes (null after the last) of one picture of the format as a frame, without copying them.
// Each plane has a buffer reference that frees nothing. Null when the frame cannot be allocated.
FramePointer WrapPlanes(AVPixelFormat format, int width, int height, std::uint8_t const* const planes[4],
                        int const strides[4], AVColorRange range, AVColorSpace matrix);

// The caller's planes of one 8-bit 4:2:0 picture (planes[3]: an alpha plane, or null) as a frame, without
// copying them. Each plane has a buffer reference that frees nothing, so that FFmpeg takes the frame by
// reference instead of copying it. Null when the frame cannot be allocated.
FramePointer WrapPicture(int width, int height, std::uint8_t const* const planes[4], int const strides[4],
                         AVColorRange range, AVColorSpace matrix);

// Encodes one 8-bit 4:2:0 picture, scaled to outputWidth × outputHeight (0: the picture's own size), into
// one packet, with the encoder EncoderSettings names: "libjpeg" (JpegEncoding.hpp) or "png" (the PNG band
// writer). A JPEG's quality (0 to 100) is libjpeg's, which fixes its quantization tables; a negative one
// keeps libjpeg's default. range and matrix describe the picture's samples; they decide how it is converted
// into what the encoder stores (full-range BT.601 for JPEG, RGB for PNG), so that neither a full-range nor a
// limited-range source is stretched or squeezed. On failure the result is null and, when error is given, it
// receives one of the fixed messages (which end with a line feed). With an alpha plane the picture is stored
// as RGBA in a PNG and is composed over white in a JPEG, which carries no JFIF marker.
PacketPointer EncodePicture(std::string const& encoderName, int quality, int width, int height,
                            std::uint8_t const* planeY, std::uint8_t const* planeU,
                            std::uint8_t const* planeV, int lumaStride, int chromaStride,
                            int compressionLevel, int pixelFormat, int outputWidth, int outputHeight,
                            AVColorRange range, AVColorSpace matrix, char const** error,
                            AlphaPlane const* alpha = nullptr);

} // namespace HEIC
