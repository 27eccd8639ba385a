#include "transcode/TranscodeState.hpp"

#include "hdr/DolbyVision.hpp"

extern "C" {
#include <libavutil/opt.h>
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

// Whether the library codes the SDR signal for an encoder taking this format; zscale codes it otherwise,
// keeping the source's chroma siting.
bool CodesSignalItself(AVPixelFormat format) {
    SdrOutput const output = SdrOutputFor(format);
    return output != SdrOutput::RGB && SdrSignalCoding::FormatOf(output) == format;
}

// Video is shown on displays of about a 2.2 gamma.
constexpr SdrCoding videoCoding = SdrCoding::Gamma22;

template <typename T> T Specified(T frameValue, T streamValue, T unspecified) {
    return frameValue != unspecified ? frameValue : streamValue;
}

// libx264 writes the video signal type only with a full range or a colour description, so a limited-range
// source that names no primaries, transfer or matrix (as many phone clips do) would come out with no range
// at all. FFmpeg's h264_metadata filter writes it into the parameter sets instead.
bool NeedsRangeMark(AVCodecContext const* encoder) {
    return encoder->codec_id == AV_CODEC_ID_H264 && encoder->color_range == AVCOL_RANGE_MPEG &&
           encoder->color_primaries == AVCOL_PRI_UNSPECIFIED && encoder->color_trc == AVCOL_TRC_UNSPECIFIED &&
           encoder->colorspace == AVCOL_SPC_UNSPECIFIED;
}

void RemoveSideData(AVStream* stream, AVPacketSideDataType type) {
    int kept = 0;
    for (int index = 0; index < stream->nb_side_data; ++index) {
        if (stream->side_data[index].type == type) {
            av_freep(&stream->side_data[index].data);
        } else {
            stream->side_data[kept++] = stream->side_data[index];
        }
    }
    stream->nb_side_data = kept;
}

} // namespace

bool RendersHdrAsSdr(AVCodecContext const* decoder, AVStream const* stream, TranscodeOptions const& options) {
    return options.renderHdrAsSdr && decoder->codec_type == AVMEDIA_TYPE_VIDEO &&
           RenderedTransfer(stream, decoder->color_trc) != HdrTransfer::None;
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
    encoder->chroma_sample_location = CodesSignalItself(encoder->pix_fmt)
                                          ? SdrSignalCoding::CodedSiting(decoder->chroma_sample_location)
                                          : decoder->chroma_sample_location;
}

// The source's Dolby Vision configuration describes its bitstream, and its light levels and mastering display
// its HDR: a player that read them from the new stream would take it for what it is not.
void DropSourceCodingSideData(unsigned index, TranscodeState& state) {
    AVStream* output = state.output->streams[state.streamMap[index]];
    RemoveSideData(output, AV_PKT_DATA_DOVI_CONF);
    if (state.streams[index].rendersHdrAsSdr) {
        RemoveSideData(output, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);
        RemoveSideData(output, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
    }
}

SdrRendering HdrRendering(AVFrame const* frame, unsigned index, TranscodeState const& state) {
    AVCodecContext const* decoder = state.streams[index].decoder.get();
    HdrSource source;
    // The transfer decided the encoder's tags before the first frame came; the rest may be told by it.
    source.transfer = RenderedTransfer(state.input->streams[index], decoder->color_trc);
    source.primaries = Specified(frame->color_primaries, decoder->color_primaries, AVCOL_PRI_UNSPECIFIED);
    source.matrix = Specified(frame->colorspace, decoder->colorspace, AVCOL_SPC_UNSPECIFIED);
    source.range = Specified(frame->color_range, decoder->color_range, AVCOL_RANGE_UNSPECIFIED);
    source.peakLuminance = PeakLuminance(source.transfer, frame, state.input->streams[index]);
    return SdrRenderingOf(source, videoCoding, SdrOutputFor(state.streams[index].encoder->pix_fmt));
}

// The chroma is coded at the source's siting, where zscale left it, or the nearest the coding has.
std::shared_ptr<SdrSignalCoding const> HdrSignalCoding(AVFrame const* frame, unsigned index,
                                                       TranscodeState const& state) {
    AVPixelFormat const format = state.streams[index].encoder->pix_fmt;
    SdrOutput const output = SdrOutputFor(format);
    AVChromaLocation const siting =
        Specified(frame->chroma_location, state.streams[index].decoder->chroma_sample_location,
                  AVCHROMA_LOC_UNSPECIFIED);
    return CodesSignalItself(format) ? std::make_shared<SdrSignalCoding const>(videoCoding, output, siting)
                                     : nullptr;
}

int MarkColourRange(unsigned index, TranscodeState& state) {
    BitStreamFilterPointer& mark = state.streams[index].rangeMark;
    mark.reset();
    AVCodecContext const* encoder = state.streams[index].encoder.get();
    AVBitStreamFilter const* filter = av_bsf_get_by_name("h264_metadata");
    // Without the filter the stream stays as libx264 wrote it, untagged but whole.
    if (!NeedsRangeMark(encoder) || !filter) {
        return 0;
    }
    AVBSFContext* context = nullptr;
    if (int const result = av_bsf_alloc(filter, &context); result < 0) {
        return result;
    }
    mark.reset(context);
    AVStream* output = state.output->streams[state.streamMap[index]];
    context->time_base_in = encoder->time_base;
    int result = avcodec_parameters_copy(context->par_in, output->codecpar);
    if (result >= 0) {
        result = av_opt_set_int(context->priv_data, "video_full_range_flag", 0, 0);
    }
    if (result >= 0) {
        result = av_bsf_init(context);
    }
    if (result >= 0) {
        result = avcodec_parameters_copy(output->codecpar, context->par_out);
    }
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot mark the colour range of stream #%u\n", index);
    }
    return result;
}

int WriteEncodedPacket(unsigned index, AVPacket* packet, TranscodeState& state) {
    AVBSFContext* mark = state.streams[index].rangeMark.get();
    if (!mark) {
        return av_interleaved_write_frame(state.output.get(), packet);
    }
    int const streamIndex = packet->stream_index;
    if (int const result = av_bsf_send_packet(mark, packet); result < 0) {
        return result;
    }
    int result = 0;
    while ((result = av_bsf_receive_packet(mark, packet)) == 0) {
        packet->stream_index = streamIndex;
        if (int const written = av_interleaved_write_frame(state.output.get(), packet); written < 0) {
            return written;
        }
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
}

} // namespace HEIC
