#include "transcode/TranscodeState.hpp"

#include "hdr/SdrRendering.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace HEIC {

namespace {

bool IsFullRangeYUV(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

SdrOutput SdrOutputFor(AVPixelFormat format) {
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor && descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) {
        return SdrOutput::RGB;
    }
    return IsFullRangeYUV(format) ? SdrOutput::FullRangeYUV : SdrOutput::LimitedRangeYUV;
}

template <typename T> T Specified(T frameValue, T streamValue, T unspecified) {
    return frameValue != unspecified ? frameValue : streamValue;
}

} // namespace

bool RendersHdrAsSdr(AVCodecContext const* decoder, TranscodeOptions const& options) {
    return options.renderHdrAsSdr && decoder->codec_type == AVMEDIA_TYPE_VIDEO &&
           HdrTransferOf(decoder->color_trc) != HdrTransfer::None;
}

// Players guess the colour of an untagged stream, and guess differently; the tags say what the pixels are.
void TagEncoderColour(AVCodecContext* encoder, AVCodecContext const* decoder, bool rendersHdrAsSdr) {
    if (!rendersHdrAsSdr) {
        encoder->color_range = decoder->color_range;
        encoder->color_primaries = decoder->color_primaries;
        encoder->color_trc = decoder->color_trc;
        encoder->colorspace = decoder->colorspace;
        encoder->chroma_sample_location = decoder->chroma_sample_location;
        return;
    }
    encoder->color_range = IsFullRangeYUV(encoder->pix_fmt) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
}

std::string HdrRenderingFilter(AVFrame const* frame, unsigned index, TranscodeState const& state) {
    AVCodecContext const* decoder = state.streams[index].decoder.get();
    HdrSource source;
    // The transfer decided the encoder's tags before the first frame came; the rest may be told by it.
    source.transfer = HdrTransferOf(decoder->color_trc);
    source.primaries = Specified(frame->color_primaries, decoder->color_primaries, AVCOL_PRI_UNSPECIFIED);
    source.matrix = Specified(frame->colorspace, decoder->colorspace, AVCOL_SPC_UNSPECIFIED);
    source.range = Specified(frame->color_range, decoder->color_range, AVCOL_RANGE_UNSPECIFIED);
    source.peakLuminance = PeakLuminance(source.transfer, frame, state.input->streams[index]);
    return SdrRenderingFilter(source, SdrCoding::Gamma22,
                              SdrOutputFor(state.streams[index].encoder->pix_fmt));
}

} // namespace HEIC
