/*
 * Translates colour ranges, matrices and chroma positions between the library's codes and
 * FFmpeg's, and converts frames to another size, pixel format, range or matrix through swscale.
 * The ConvertFrame that takes a codec context settles the range and matrix, then hands over to the
 * explicit one, which allocates the target, builds a scaler for the pair and runs it over the
 * whole picture. IsFullRange decides the range at both ends of the scaler, so a "yuvj" layout
 * counts as full range whatever its range field says. Failures of allocation, set-up or scaling
 * come back as null. The two logging functions differ in reach: one changes FFmpeg's process-wide
 * level once, the other a single codec context.
 */
#include "ffmpeg/FFmpegUtilities.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cstdint>
#include <mutex>

namespace HEIC {

namespace {

// swscale treats the "yuvj" layouts as deprecated aliases; the range travels separately instead.
AVPixelFormat WithoutFullRangeAlias(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// swscale expects the SWS_CS_* values, which are the matrix numbers of ISO/IEC 23091-4 that FFmpeg uses
// for AVColorSpace; unknown ones, and "RGB" on the YUV side of a conversion, mean BT.601.
int const* MatrixCoefficients(AVColorSpace matrix) {
    return sws_getCoefficients(matrix == AVCOL_SPC_RGB ? SWS_CS_DEFAULT : matrix);
}

} // namespace

std::string FFmpegErrorText(std::string const& prefix, int code) {
    std::array<char, 1024> buffer{};
    // av_strerror returns a negative value when it has no description for the code. With prefix
    // "open" and code -22 (invalid argument) the result is "open: Invalid argument (-22)".
    std::string text = av_strerror(code, buffer.data(), buffer.size()) < 0 ? "Unknown error" : buffer.data();
    text += " (" + std::to_string(code) + ")";
    return prefix.empty() ? text : prefix + ": " + text;
}

bool EncoderTakes(AVCodec const* encoder, AVPixelFormat format) {
    // An encoder whose pix_fmts is null takes no format by this test, since Lists returns false
    // for a null list.
    return Lists(encoder->pix_fmts, format, AV_PIX_FMT_NONE);
}

AVColorRange ToFFmpeg(ColourRange range) {
    switch (range) {
    case ColourRange::Limited:
        return AVCOL_RANGE_MPEG;
    case ColourRange::Full:
        return AVCOL_RANGE_JPEG;
    case ColourRange::Unspecified:
        break;
    }
    // Outside the switch, so that a value that is none of the enumerators also ends as
    // unspecified.
    return AVCOL_RANGE_UNSPECIFIED;
}

ColourRange FromFFmpeg(AVColorRange range) {
    switch (range) {
    case AVCOL_RANGE_MPEG:
        return ColourRange::Limited;
    case AVCOL_RANGE_JPEG:
        return ColourRange::Full;
    default:
        return ColourRange::Unspecified;
    }
}

// Both follow the numbering of ISO/IEC 23091-2.
static_assert(static_cast<int>(ColourMatrix::BT709) == AVCOL_SPC_BT709 &&
              static_cast<int>(ColourMatrix::Unspecified) == AVCOL_SPC_UNSPECIFIED &&
              static_cast<int>(ColourMatrix::SMPTE170M) == AVCOL_SPC_SMPTE170M &&
              static_cast<int>(ColourMatrix::BT2020Constant) == AVCOL_SPC_BT2020_CL);

AVColorSpace ToFFmpeg(ColourMatrix matrix) {
    // A plain cast is enough because the numbering is shared; the assertions above check that at
    // compile time for four of the values.
    return static_cast<AVColorSpace>(matrix);
}

ColourMatrix FromFFmpeg(AVColorSpace matrix) {
    // Negative numbers and those from AVCOL_SPC_NB up have no meaning in FFmpeg's table, so they
    // are not cast.
    return matrix >= 0 && matrix < AVCOL_SPC_NB ? static_cast<ColourMatrix>(matrix)
                                                : ColourMatrix::Unspecified;
}

// Across becomes 0 or 1 and down 0, 1 or 2: top-left gives 0 and 0, centre 1 and 1, bottom 1 and
// 2. Left and unspecified match none of the tests and give 0 and 1.
void SitingOf(AVChromaLocation location, std::int8_t& across, std::int8_t& down) {
    across =
        location == AVCHROMA_LOC_CENTER || location == AVCHROMA_LOC_TOP || location == AVCHROMA_LOC_BOTTOM;
    down = location == AVCHROMA_LOC_TOPLEFT || location == AVCHROMA_LOC_TOP         ? 0
           : location == AVCHROMA_LOC_BOTTOMLEFT || location == AVCHROMA_LOC_BOTTOM ? 2
                                                                                    : 1;
}

// Undoes SitingOf for the six named locations: 1 across and 2 down gives bottom again. An
// unspecified location comes back as left.
AVChromaLocation ChromaLocationOf(std::int8_t across, std::int8_t down) {
    bool const centred = across != 0;
    if (down == 0) {
        return centred ? AVCHROMA_LOC_TOP : AVCHROMA_LOC_TOPLEFT;
    }
    if (down == 2) {
        return centred ? AVCHROMA_LOC_BOTTOM : AVCHROMA_LOC_BOTTOMLEFT;
    }
    return centred ? AVCHROMA_LOC_CENTER : AVCHROMA_LOC_LEFT;
}

bool IsFullRange(AVPixelFormat format, AVColorRange range) {
    // Only the "yuvj" layouts change when their alias is removed, so a difference identifies them,
    // even when the range field says limited.
    return range == AVCOL_RANGE_JPEG || WithoutFullRangeAlias(format) != format;
}

AVColorRange RangeOf(AVFrame const* frame) {
    // For other layouts the frame's own value passes through, so an unspecified range stays
    // unspecified here.
    return IsFullRange(static_cast<AVPixelFormat>(frame->format), frame->color_range) ? AVCOL_RANGE_JPEG
                                                                                      : frame->color_range;
}

// The ranges are given before the scaler is set up: swscale picks a plain copy for identical layouts at
// set-up time, which would skip a range change requested afterwards. swscale's fast paths round the matrix
// products down (photos came out up to two levels dark) and take one chroma sample for two output pixels;
// accurate rounding and full chroma interpolation make every output sample the rounded value of the
// interpolated source, for a few per cent more time on a 12 MP photo.
ScalerPointer MakeScaler(AVFrame const* frame, int width, int height, AVPixelFormat pixelFormat,
                         AVColorRange range, AVColorSpace matrix) {
    ScalerPointer scaler(sws_alloc_context());
    if (!scaler) {
        return nullptr;
    }
    constexpr std::int64_t precise =
        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    // The ranges are taken from the original formats, because the aliases dropped just below carry
    // range information. From yuvj420p to limited yuv420p, both layouts become yuv420p and only
    // the two range flags still tell them apart. An unspecified range counts as limited.
    bool const sourceFullRange = IsFullRange(static_cast<AVPixelFormat>(frame->format), frame->color_range);
    bool const targetFullRange = IsFullRange(pixelFormat, range);
    AVPixelFormat const sourceFormat = WithoutFullRangeAlias(static_cast<AVPixelFormat>(frame->format));
    AVPixelFormat const targetFormat = WithoutFullRangeAlias(pixelFormat);
    // The chain stops at the first option that is refused, and the context is then freed by its
    // handle on return.
    bool const configured = av_opt_set_int(scaler.get(), "srcw", frame->width, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "srch", frame->height, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "src_format", sourceFormat, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "dstw", width, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "dsth", height, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "dst_format", targetFormat, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "sws_flags", precise, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "src_range", sourceFullRange ? 1 : 0, 0) >= 0 &&
                            av_opt_set_int(scaler.get(), "dst_range", targetFullRange ? 1 : 0, 0) >= 0;
    if (!configured || sws_init_context(scaler.get(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    // The last three arguments are brightness, contrast and saturation in 16.16 fixed point: 0
    // adds nothing and 1 << 16 is a factor of 1.0, so none of them alters the picture.
    sws_setColorspaceDetails(scaler.get(), MatrixCoefficients(frame->colorspace), sourceFullRange ? 1 : 0,
                             MatrixCoefficients(matrix), targetFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    return scaler;
}

FramePointer DescribedFrame(AVPixelFormat pixelFormat, int width, int height, AVColorRange range,
                            AVColorSpace matrix) {
    FramePointer frame(av_frame_alloc());
    if (frame) {
        frame->format = pixelFormat;
        frame->width = width;
        frame->height = height;
        frame->color_range = range;
        frame->colorspace = matrix;
    }
    return frame;
}

FramePointer AllocateFrame(AVPixelFormat pixelFormat, int width, int height, AVColorRange range,
                           AVColorSpace matrix) {
    FramePointer frame = DescribedFrame(pixelFormat, width, height, range, matrix);
    constexpr int alignment = 64;
    // av_frame_get_buffer sizes the planes from the format, width and height that DescribedFrame
    // filled in. The move has to be spelled out: a local inside a conditional expression is not
    // moved implicitly, and the handle cannot be copied.
    return !frame || av_frame_get_buffer(frame.get(), alignment) < 0 ? nullptr : std::move(frame);
}

FramePointer ConvertFrame(AVFrame const* frame, int width, int height, AVPixelFormat pixelFormat,
                          AVColorRange range, AVColorSpace matrix) {
    // Sizes and formats for which FFmpeg cannot compute a positive buffer size are turned away
    // before anything is allocated.
    if (!frame || width <= 0 || height <= 0 || av_image_get_buffer_size(pixelFormat, width, height, 1) <= 0) {
        return nullptr;
    }
    FramePointer converted = AllocateFrame(pixelFormat, width, height, range, matrix);
    if (!converted) {
        return nullptr;
    }
    ScalerPointer const scaler = MakeScaler(frame, width, height, pixelFormat, range, matrix);
    // The source goes in as one slice, from row 0 over its full height. sws_scale returns the
    // number of rows written, so zero counts as failure as well as a negative code.
    if (!scaler || sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                             converted->linesize) <= 0) {
        return nullptr;
    }
    return converted;
}

FramePointer ConvertFrame(AVFrame const* frame, AVCodecContext const* context, AVPixelFormat pixelFormat) {
    if (!frame || !context) {
        return nullptr;
    }
    // RangeOf rather than the bare field: for a yuvj420p frame with no stated range and a context
    // that names none, the target is marked full range and the samples are not squeezed into the
    // limited one.
    AVColorRange const range =
        context->color_range != AVCOL_RANGE_UNSPECIFIED ? context->color_range : RangeOf(frame);
    AVColorSpace const matrix =
        context->colorspace != AVCOL_SPC_UNSPECIFIED ? context->colorspace : frame->colorspace;
    return ConvertFrame(frame, context->width, context->height, pixelFormat, range, matrix);
}

void SettleFFmpegLogLevel() {
    static std::once_flag settled;
    // Threads that arrive during the first call wait until it has finished, so none goes on before
    // the level is settled.
    std::call_once(settled, [] {
        if (av_log_get_level() == AV_LOG_INFO) {
            av_log_set_level(AV_LOG_WARNING);
        }
    });
}

// An error (16) reaches the log callback as 72, above AV_LOG_WARNING (24), so LogLine in
// FFmpegLog.cpp makes no note of it either.
void SilenceCodecLog(AVCodecContext* context) {
    // FFmpeg adds the offset to the level of each of the context's messages: a panic becomes trace.
    context->log_level_offset = AV_LOG_TRACE;
}

} // namespace HEIC
