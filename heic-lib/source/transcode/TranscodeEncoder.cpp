#include "ffmpeg/FFmpegLog.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "ffmpeg/JpegQuality.hpp"
#include "transcode/TranscodeState.hpp"

#include "hdr/DolbyVision.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace HEIC {

namespace {

// A lossless source's rate (PCM: 768 kbit/s for mono 48 kHz) is beyond what a lossy encoder takes; such
// an encoder keeps its own default rate.
bool TakesDecoderRate(AVCodec const* encoder, AVCodecContext const* decoder) {
    AVCodecDescriptor const* source = avcodec_descriptor_get(decoder->codec_id);
    AVCodecDescriptor const* target = avcodec_descriptor_get(encoder->id);
    return !source || !target || !(source->props & AV_CODEC_PROP_LOSSLESS) ||
           !(target->props & AV_CODEC_PROP_LOSSY);
}

void ConfigureAudioEncoder(AVCodec const* encoder, AVCodecContext* context, AVCodecContext const* decoder,
                           AVStream const* input, TranscodeOptions const& options) {
    context->sample_rate = decoder->sample_rate;
    context->sample_fmt = decoder->sample_fmt;
    if (encoder->sample_fmts && !Lists(encoder->sample_fmts, decoder->sample_fmt, AV_SAMPLE_FMT_NONE)) {
        context->sample_fmt = encoder->sample_fmts[0];
    }
    // An audio encoder refuses to open without a channel layout.
    av_channel_layout_copy(&context->ch_layout, &decoder->ch_layout);
    // Audio decoders leave their time base unset; the samples then count in the input's time base.
    context->time_base = decoder->time_base.num > 0 ? decoder->time_base : input->time_base;
    if (options.audioBitRate != 0) {
        context->bit_rate = options.audioBitRate;
    } else if (TakesDecoderRate(encoder, decoder)) {
        context->bit_rate = decoder->bit_rate;
    }
    if (options.audioEncoderThreads >= 0) {
        context->thread_count = options.audioEncoderThreads;
    }
}

void SetEncoderSize(unsigned index, AVCodecContext* context, AVCodecContext const* decoder,
                    TranscodeOptions const& options, TranscodeState const& state) {
    bool const swap = options.swapDimensions || state.rotationSwapsDimensions;
    context->width = swap ? decoder->height : decoder->width;
    context->height = swap ? decoder->width : decoder->height;
    VideoStreamOptions const settings = VideoStreamSettings(index, options);
    auto const restart = state.restartSizes.find(index);
    FrameSize const asked =
        restart != state.restartSizes.end() ? restart->second : FrameSize{settings.width, settings.height};
    if (asked.width != 0) {
        context->width = asked.width;
    }
    if (asked.height != 0) {
        context->height = asked.height;
    }
}

// The hardware surface the decoder delivers when the encoder takes it, else the requested format, else
// the encoder's first.
AVPixelFormat ChooseEncoderPixelFormat(AVCodec const* encoder, TranscodeOptions const& options,
                                       TranscodeState const& state) {
    AVPixelFormat format = static_cast<AVPixelFormat>(options.encoderPixelFormat);
    if (encoder->pix_fmts) {
        if (state.hardwarePixelFormat != AV_PIX_FMT_NONE &&
            Lists(encoder->pix_fmts, state.hardwarePixelFormat, AV_PIX_FMT_NONE)) {
            format = state.hardwarePixelFormat;
        } else if (options.encoderPixelFormat == -1) {
            format = encoder->pix_fmts[0];
        }
    }
    return format;
}

void SetUpHardwareEncoding(AVCodec const* encoder, AVCodecContext* context, TranscodeOptions const& options) {
    AVCodecHWConfig const* config = FindHardwareConfig(encoder, options.encoderHardwareDevice);
    if (!config) {
        return;
    }
    if (options.encoderPixelFormat == -1) {
        context->pix_fmt = config->pix_fmt;
    }
    CreateHardwareDevice(context, config->device_type);
}

int ConfigureVideoEncoder(unsigned index, AVCodec const* encoder, AVCodecContext* context,
                          TranscodeOptions const& options, TranscodeState const& state) {
    AVCodecContext const* decoder = state.streams[index].decoder.get();
    AVStream const* input = state.input->streams[index];
    SetEncoderSize(index, context, decoder, options, state);
    context->sample_aspect_ratio = decoder->sample_aspect_ratio;
    context->pix_fmt = ChooseEncoderPixelFormat(encoder, options, state);
    if (options.encoderHardwareDevice) {
        SetUpHardwareEncoding(encoder, context, options);
    }
    if (encoder->pix_fmts && !Lists(encoder->pix_fmts, context->pix_fmt, AV_PIX_FMT_NONE)) {
        context->pix_fmt = encoder->pix_fmts[0];
    }
    // A decoder whose frame rate could not be guessed has no time base; its packets' own one serves.
    context->time_base = decoder->time_base.num > 0 ? decoder->time_base : input->time_base;
    context->ticks_per_frame = decoder->ticks_per_frame;
    context->framerate = decoder->framerate;
    VideoStreamOptions const settings = VideoStreamSettings(index, options);
    context->bit_rate = settings.bitRate;
    context->rc_max_rate = settings.maxBitRate;
    context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(settings.bufferSize, INT_MAX));
    if (settings.level > 0) {
        context->level = settings.level;
    }
    if (context->bit_rate == 0) {
        context->bit_rate = AreaProportionalBitRate(decoder->bit_rate, context->width, context->height,
                                                    decoder->width, decoder->height);
        if (context->bit_rate < 0) {
            return static_cast<int>(context->bit_rate);
        }
    }
    context->bit_rate_tolerance = decoder->bit_rate_tolerance;
    if (options.compressionLevel >= 0) {
        context->compression_level = options.compressionLevel;
    }
    if (options.jpegQuality >= 0 && encoder->id == AV_CODEC_ID_MJPEG) {
        UseJpegQuality(*context, options.jpegQuality);
    }
    if (options.videoEncoderThreads >= 0) {
        context->thread_count = options.videoEncoderThreads;
    }
    return 0;
}

// Encoders with delayed output are asked for up to 80 B-frames, which leaves the choice to the platform's
// encoders. x264 takes it literally, as its maximum of 16, where its preset uses 3: at the same bit rate
// 16 gave no better picture and cost memory and time (4K60 at 54 Mbit/s: PSNR 54.59 dB against 54.86,
// peak 4.67 GB against 3.21 GB; at 7.7 Mbit/s 45.40 dB against 46.05; 1080p30 at 6.7 Mbit/s 48.42 dB
// against 48.47, 1.13 GB against 0.90 GB), so x264 keeps its own count.
bool LetsEncoderChooseBFrames(AVCodec const* encoder) {
    return (encoder->capabilities & AV_CODEC_CAP_DELAY) && std::strcmp(encoder->name, "libx264") != 0;
}

int OpenWithOptions(AVCodecContext* context, AVCodec const* encoder) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "allow_sw", "1", 0);
    WatchForNotes(context);
    int const result = avcodec_open2(context, encoder, &options);
    DictionaryPointer unused(options);
    return result;
}

} // namespace

VideoStreamOptions VideoStreamSettings(unsigned index, TranscodeOptions const& options) {
    auto const own = std::find_if(
        options.videoStreams.begin(), options.videoStreams.end(),
        [index](VideoStreamOptions const& stream) { return stream.inputStream == static_cast<int>(index); });
    if (own != options.videoStreams.end()) {
        return *own;
    }
    return {static_cast<int>(index), options.width,       options.height,
            options.videoBitRate,    options.videoFilter, 0};
}

std::int64_t AreaProportionalBitRate(std::int64_t decoderBitRate, int encoderWidth, int encoderHeight,
                                     int decoderWidth, int decoderHeight) {
    if (decoderWidth == 0 || decoderHeight == 0) {
        return AVERROR(EDOM);
    }
    return decoderBitRate * encoderWidth * encoderHeight / decoderWidth / decoderHeight;
}

int PrepareEncoder(unsigned index, AVCodec const* encoder, TranscodeState& state,
                   TranscodeOptions const& options) {
    CodecContextPointer context(avcodec_alloc_context3(encoder));
    if (!context) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to allocate the encoder context\n");
        return AVERROR(ENOMEM);
    }
    AVCodecContext const* decoder = state.streams[index].decoder.get();
    AVStream const* input = state.input->streams[index];
    if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
        ConfigureAudioEncoder(encoder, context.get(), decoder, input, options);
    } else if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (int const result = ConfigureVideoEncoder(index, encoder, context.get(), options, state);
            result < 0) {
            return result;
        }
        // Shown as they are, the pictures of Dolby Vision without a base layer to render are green and
        // purple; a rendering (a thumbnail, too) fails instead.
        if (options.renderHdrAsSdr && LacksBaseLayer(input)) {
            av_log(nullptr, AV_LOG_ERROR, "Dolby Vision stream #%u has no base layer to render\n", index);
            return AVERROR_PATCHWELCOME;
        }
        state.streams[index].rendersHdrAsSdr = RendersHdrAsSdr(decoder, input, options);
        TagEncoderColour(context.get(), decoder, state.streams[index].rendersHdrAsSdr);
    }
    if (state.output->oformat->flags & AVFMT_GLOBALHEADER) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    state.streams[index].encoder = std::move(context);
    return 0;
}

int OpenEncoder(unsigned index, AVCodec const* encoder, TranscodeState& state) {
    AVCodecContext* context = state.streams[index].encoder.get();
    if (LetsEncoderChooseBFrames(encoder)) {
        context->max_b_frames = 80;
    }
    int result = OpenWithOptions(context, encoder);
    // Some encoders refuse high frame rates such as slow-motion 240 fps; they take 30 fps instead.
    if (result < 0 && context->framerate.num >= 120) {
        context->framerate.num = 30;
        result = OpenWithOptions(context, encoder);
    }
    if (result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open encoder for stream #%u\n", index);
        return result;
    }
    AVStream* output = state.output->streams[state.streamMap[index]];
    if (int const copied = avcodec_parameters_from_context(output->codecpar, context); copied < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to copy encoder parameters to output stream #%u\n", index);
        return copied;
    }
    output->time_base = context->time_base;
    DropSourceCodingSideData(index, state);
    return MarkColourRange(index, state);
}

} // namespace HEIC
