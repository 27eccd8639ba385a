#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cstdint>

namespace HEIC {

// The two quantization tables of a baseline JPEG, in natural (row by row) order.
enum class JpegTable { luminance, chrominance };
using JpegQuantization = std::array<std::uint16_t, 64>;

// The standard table scaled as libjpeg scales it for a quality of 1 to 100 (0 counts as 1, more than 100 as
// 100): 50 keeps the table, 100 makes every entry 1, and each entry stays within 1 to 255 for baseline files.
JpegQuantization ScaledJpegTable(JpegTable table, int quality);

// Sets up an mjpeg encoder, before it is opened, to quantize with the scaled tables of this quality whatever
// the picture holds, instead of leaving the quantizer to its rate control. Only the DC entries differ from
// libjpeg's: FFmpeg 5.1 quantizes DC by 8 at every quality and writes 8 in both tables.
void UseJpegQuality(AVCodecContext& context, int quality);

// A frame for an encoder set up by UseJpegQuality carries its fixed quantizer, which mjpeg reads from every
// frame (a frame without one stops the encoder with a division by zero); nothing for other encoders.
void MarkJpegQuality(AVFrame& frame, AVCodecContext const& context);

} // namespace HEIC
