#include "ffmpeg/JpegQuality.hpp"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <new>

namespace HEIC {

namespace {

constexpr JpegQuantization standardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55, //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62, //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92, //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

constexpr JpegQuantization standardChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, //
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// mjpeg multiplies every table entry by its quantizer and divides by 8, so at 8 the tables are used and
// written as they are given.
constexpr int tableQuantizer = 8;

// libjpeg's percentage of the standard tables: 5000 / quality below 50, 200 - 2 × quality from there.
int TablePercentage(int quality) {
    int const bounded = std::clamp(quality, 1, 100);
    return bounded < 50 ? 5000 / bounded : 200 - 2 * bounded;
}

std::uint16_t* EncoderTable(JpegQuantization const& table) {
    auto* const copy = static_cast<std::uint16_t*>(av_malloc(sizeof(table)));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, table.data(), sizeof(table));
    return copy;
}

} // namespace

JpegQuantization ScaledJpegTable(JpegTable table, int quality) {
    JpegQuantization const& standard =
        table == JpegTable::luminance ? standardLuminance : standardChrominance;
    int const percentage = TablePercentage(quality);
    JpegQuantization scaled{};
    std::transform(standard.begin(), standard.end(), scaled.begin(), [percentage](std::uint16_t entry) {
        return static_cast<std::uint16_t>(std::clamp((entry * percentage + 50) / 100, 1, 255));
    });
    return scaled;
}

void UseJpegQuality(AVCodecContext& context, int quality) {
    // The context owns the tables: FFmpeg frees intra_matrix with it, the context's owner the other.
    av_freep(&context.intra_matrix);
    context.intra_matrix = EncoderTable(ScaledJpegTable(JpegTable::luminance, quality));
    av_freep(&context.chroma_intra_matrix);
    context.chroma_intra_matrix = EncoderTable(ScaledJpegTable(JpegTable::chrominance, quality));
    context.flags |= AV_CODEC_FLAG_QSCALE;
    context.global_quality = tableQuantizer * FF_QP2LAMBDA;
}

void MarkJpegQuality(AVFrame& frame, AVCodecContext const& context) {
    if (context.codec_id == AV_CODEC_ID_MJPEG && context.chroma_intra_matrix != nullptr &&
        (context.flags & AV_CODEC_FLAG_QSCALE) != 0) {
        frame.quality = context.global_quality;
    }
}

} // namespace HEIC
