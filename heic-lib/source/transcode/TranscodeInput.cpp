/*
 * Opens the movie to read and gives its streams decoders, all kept in the shared TranscodeState.
 * OpenInput must run first: it probes the file and sizes the per-stream tables that OpenDecoders
 * then indexes. A decoder moves into the state only after its setup has succeeded. Errors come
 * back as negative FFmpeg codes and end the setup, while a stream for which no decoder exists is
 * logged and passed over.
 */
#include "transcode/TranscodeState.hpp"

#include "ffmpeg/FFmpegLog.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"

#include <algorithm>

namespace HEIC {

namespace {

void ForceInputCodecIds(TranscodeOptions const& options, AVFormatContext* input) {
    // The two lengths may differ. With three streams and the ids {0, 27}, stream 0 keeps its
    // detected codec, stream 1 is forced to 27 and stream 2 is untouched.
    unsigned const count = std::min<unsigned>(input->nb_streams, options.inputCodecIds.size());
    for (unsigned index = 0; index < count; ++index) {
        if (options.inputCodecIds[index] != 0) {
            input->streams[index]->codecpar->codec_id = static_cast<AVCodecID>(options.inputCodecIds[index]);
        }
    }
}

int FindStreamInfo(AVFormatContext* input) {
    // One empty option dictionary per stream; the call may leave entries in them.
    std::vector<AVDictionary*> streamOptions(input->nb_streams, nullptr);
    int const result = avformat_find_stream_info(input, streamOptions.data());
    // Freed before the caller looks at the result, so a failed probe leaks no entries.
    for (AVDictionary*& dictionary : streamOptions) {
        av_dict_free(&dictionary);
    }
    return result;
}

AVCodec const* FindDecoder(AVStream const* stream, TranscodeOptions const& options) {
    // The named decoder applies to video only. A name FFmpeg does not know falls through to the
    // default decoder for the codec id.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && options.videoDecoder) {
        if (AVCodec const* named = avcodec_find_decoder_by_name(options.videoDecoder)) {
            return named;
        }
    }
    return avcodec_find_decoder(stream->codecpar->codec_id);
}

// The hardware decoder offers its surface format first, then software formats.
AVPixelFormat PreferPlanarYUV420(AVCodecContext*, AVPixelFormat const* offered) {
    // The list ends with AV_PIX_FMT_NONE. Offered CUDA, NV12 and YUV420P, this returns YUV420P;
    // offered only CUDA and NV12, it falls back to CUDA.
    for (AVPixelFormat const* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_YUV420P) {
            return *format;
        }
    }
    return offered[0];
}

AVPixelFormat TakeFirstOffered(AVCodecContext*, AVPixelFormat const* offered) {
    return offered[0];
}

void SetUpHardwareDecoding(AVCodec const* codec, AVCodecContext* context, TranscodeOptions const& options,
                           TranscodeState& state) {
    AVCodecHWConfig const* config = FindHardwareConfig(codec, options.decoderHardwareDevice);
    // A codec without a matching configuration is no error: it is opened with no hardware device.
    if (!config) {
        return;
    }
    // A value of -1 means that no format was asked for, and the configuration's own surface format
    // is used.
    AVPixelFormat const format = options.decoderPixelFormat != -1
                                     ? static_cast<AVPixelFormat>(options.decoderPixelFormat)
                                     : config->pix_fmt;
    context->pix_fmt = format;
    state.hardwarePixelFormat = format;
    CreateHardwareDevice(context, config->device_type);
    context->get_format = format == AV_PIX_FMT_YUV420P ? PreferPlanarYUV420 : TakeFirstOffered;
}

void ConfigureVideoDecoder(AVCodec const* codec, AVCodecContext* context, AVStream* stream,
                           TranscodeOptions const& options, TranscodeState& state) {
    context->framerate = av_guess_frame_rate(state.input.get(), stream, nullptr);
    if (options.decoderPixelFormat != -1) {
        context->pix_fmt = static_cast<AVPixelFormat>(options.decoderPixelFormat);
    }
    if (options.decoderHardwareDevice) {
        SetUpHardwareDecoding(codec, context, options, state);
    }
}

int OpenDecoder(unsigned index, TranscodeOptions const& options, TranscodeState& state) {
    AVStream* stream = state.input->streams[index];
    AVCodec const* codec = FindDecoder(stream, options);
    if (!codec) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to find decoder for stream #%u\n", index);
        // Counts as success, so one undecodable stream does not end the run. Its decoder stays
        // null, and CanReencode then lets the stream only be copied.
        return 0;
    }
    CodecContextPointer context(avcodec_alloc_context3(codec));
    if (!context) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to allocate the decoder context for stream #%u\n", index);
        return AVERROR(ENOMEM);
    }
    if (int const result = avcodec_parameters_to_context(context.get(), stream->codecpar); result < 0) {
        av_log(nullptr, AV_LOG_ERROR,
               "Failed to copy decoder parameters to input decoder context for stream #%u\n", index);
        return result;
    }
    // The decoder moves the timestamps of the samples it drops (an encoder's priming) only when it knows
    // their time base.
    context->pkt_timebase = stream->time_base;
    AVMediaType const type = context->codec_type;
    // Other stream types, such as subtitles, keep a context that is filled in but never opened; it
    // still tells later steps the codec type.
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) {
        if (type == AVMEDIA_TYPE_VIDEO) {
            ConfigureVideoDecoder(codec, context.get(), stream, options, state);
        }
        // Must be set before avcodec_open2. A negative value keeps FFmpeg's default, and 0 lets
        // FFmpeg choose the number of threads.
        if (options.decoderThreads >= 0) {
            context->thread_count = options.decoderThreads;
        }
        WatchForNotes(context.get());
        if (int const result = avcodec_open2(context.get(), codec, nullptr); result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", index);
            return result;
        }
    }
    state.streams[index].decoder = std::move(context);
    state.streams[index].decodedFrame.reset(av_frame_alloc());
    return state.streams[index].decodedFrame ? 0 : AVERROR(ENOMEM);
}

} // namespace

int OpenInput(char const* inputPath, TranscodeOptions const& options, TranscodeState& state) {
    SettleFFmpegLogLevel();
    // Without a name, or with one FFmpeg does not know, this is null and FFmpeg detects the format
    // from the file.
    AVInputFormat const* format = options.inputFormat ? av_find_input_format(options.inputFormat) : nullptr;
    AVFormatContext* input = nullptr;
    if (int const result = avformat_open_input(&input, inputPath, format, nullptr); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open input file\n");
        return result;
    }
    state.input.reset(input);
    // Comes before the probe, so that the streams are analysed with the forced codecs.
    ForceInputCodecIds(options, input);
    if (int const result = FindStreamInfo(input); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot find stream information\n");
        return result;
    }
    // Sized only after the probe, which can discover further streams in formats whose header does
    // not list them all.
    state.streams.resize(input->nb_streams);
    // An entry of -1 means the input stream has no output stream; AddOutputStream replaces it for
    // the streams it carries over.
    state.streamMap.assign(input->nb_streams, -1);
    return 0;
}

int OpenDecoders(TranscodeOptions const& options, TranscodeState& state) {
    for (unsigned index = 0; index < state.input->nb_streams; ++index) {
        if (int const result = OpenDecoder(index, options, state); result < 0) {
            return result;
        }
    }
    av_dump_format(state.input.get(), 0, state.input->url, 0);
    return 0;
}

} // namespace HEIC
