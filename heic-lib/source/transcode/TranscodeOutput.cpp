#include "transcode/TranscodeState.hpp"

#include "HEIC/Task.hpp"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>

namespace HEIC {

namespace {

struct StreamChoice {
    AVCodecID defaultCodec = AV_CODEC_ID_NONE;
    char const* encoderName = nullptr;
};

StreamChoice ChooseForMediaType(AVMediaType type, AVOutputFormat const* format,
                                TranscodeOptions const& options) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return {format->video_codec, options.videoEncoder};
    case AVMEDIA_TYPE_AUDIO:
        return {format->audio_codec, options.audioEncoder};
    case AVMEDIA_TYPE_SUBTITLE:
        return {format->subtitle_codec, nullptr};
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
        return {av_guess_codec(format, nullptr, nullptr, nullptr, AVMEDIA_TYPE_DATA), nullptr};
    default:
        return {};
    }
}

struct Rotation {
    char const* filter;
    bool swapsDimensions;
};

// The transpose that turns a picture upright for a display matrix of this angle (counter-clockwise, in
// degrees); none for angles that are no quarter turn, and for no rotation at all.
Rotation const* RotationForAngle(double angle) {
    static constexpr Rotation counterClockwise{"transpose=cclock", true};
    static constexpr Rotation halfTurn{"transpose=clock,transpose=clock", false};
    static constexpr Rotation clockwise{"transpose=clock", true};
    double const tolerance = 0.0001;
    if (std::fabs(angle - 90) < tolerance) {
        return &counterClockwise;
    }
    if (std::fabs(angle - 180) < tolerance || std::fabs(angle + 180) < tolerance) {
        return &halfTurn;
    }
    if (std::fabs(angle + 90) < tolerance) {
        return &clockwise;
    }
    if (std::fabs(angle) >= tolerance) {
        Task::Log("Rotation: " + std::to_string(angle) + " fits no transpose parameter");
    }
    return nullptr;
}

// A display matrix consumed as an upright rotation is not copied, so the output carries no rotation.
bool ConsumeAsRotation(AVPacketSideData const& entry, TranscodeState& state) {
    if (entry.type != AV_PKT_DATA_DISPLAYMATRIX || entry.size < 9 * sizeof(std::int32_t)) {
        return false;
    }
    Rotation const* rotation =
        RotationForAngle(av_display_rotation_get(reinterpret_cast<int32_t const*>(entry.data)));
    if (!rotation) {
        return false;
    }
    state.rotationFilter = rotation->filter;
    state.rotationSwapsDimensions = rotation->swapsDimensions;
    return true;
}

int CarryOverSideData(AVStream const* input, AVStream* output, bool autoRotate, TranscodeState& state) {
    for (int index = 0; index < input->nb_side_data; ++index) {
        AVPacketSideData const& entry = input->side_data[index];
        if (autoRotate && ConsumeAsRotation(entry, state)) {
            continue;
        }
        uint8_t* copy = av_stream_new_side_data(output, entry.type, entry.size);
        if (!copy) {
            return AVERROR(ENOMEM);
        }
        std::memcpy(copy, entry.data, entry.size);
    }
    return 0;
}

// A codec tag of another container family (QuickTime's own audio tags in an MP4, say) would be refused
// by the muxer; without one, the muxer takes its own tag for the codec.
bool OutputTakesTag(AVOutputFormat const* format, AVCodecParameters const* parameters) {
    unsigned int formatTag = 0;
    return !format->codec_tag ||
           av_codec_get_id(format->codec_tag, parameters->codec_tag) == parameters->codec_id ||
           !av_codec_get_tag2(format->codec_tag, parameters->codec_id, &formatTag);
}

int CopyStream(unsigned index, AVStream const* input, AVStream* output, AVOutputFormat const* format) {
    if (int const result = avcodec_parameters_copy(output->codecpar, input->codecpar); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Copying parameters for stream #%u failed\n", index);
        return result;
    }
    if (!OutputTakesTag(format, input->codecpar)) {
        output->codecpar->codec_tag = 0;
    }
    output->time_base = input->time_base;
    return 0;
}

// Only audio and video are decoded into frames; any other stream with a decoder is carried over as it is.
bool CanReencode(AVCodecContext const* decoder) {
    return decoder &&
           (decoder->codec_type == AVMEDIA_TYPE_VIDEO || decoder->codec_type == AVMEDIA_TYPE_AUDIO);
}

// FFmpeg's QuickTime/MP4 muxer lists these among the codecs it takes, then refuses them when it writes
// the header: Opus, FLAC and TrueHD only in an MP4, and FLAC and TrueHD there only as experimental.
bool MuxerRefusesOnWriting(AVOutputFormat const* format, AVCodecID codec) {
    bool const mov = std::strcmp(format->name, "mov") == 0;
    if (!mov && std::strcmp(format->name, "mp4") != 0) {
        return false;
    }
    return codec == AV_CODEC_ID_FLAC || codec == AV_CODEC_ID_TRUEHD || (mov && codec == AV_CODEC_ID_OPUS);
}

// Audio the container cannot hold as it is (LPCM or FLAC in an MP4, Opus in a QuickTime movie) is encoded
// with the container's own audio codec rather than copied; the muxer would refuse the whole file. A
// container that cannot say is trusted with the copy.
bool MustReencodeCopy(AVCodecContext const* decoder, AVCodecParameters const* parameters,
                      AVOutputFormat const* format) {
    return decoder && decoder->codec_type == AVMEDIA_TYPE_AUDIO && format->audio_codec != AV_CODEC_ID_NONE &&
           (avformat_query_codec(format, parameters->codec_id, FF_COMPLIANCE_NORMAL) == 0 ||
            MuxerRefusesOnWriting(format, parameters->codec_id));
}

int SetUpStreamCoding(unsigned index, char const* encoderName, AVCodecID defaultCodec, AVStream* output,
                      TranscodeOptions const& options, TranscodeState& state) {
    AVStream const* input = state.input->streams[index];
    AVCodecContext const* decoder = state.streams[index].decoder.get();
    bool const copiedVideo =
        input->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && VideoStreamSettings(index, options).copy;
    bool const copyAsked = copiedVideo || (encoderName && std::strcmp(encoderName, "null") == 0);
    bool const copy = copyAsked && !MustReencodeCopy(decoder, input->codecpar, state.output->oformat);
    if (copyAsked && !copy) {
        encoderName = nullptr;
    }
    if (copy && decoder && decoder->codec_type == AVMEDIA_TYPE_UNKNOWN) {
        av_log(nullptr, AV_LOG_FATAL, "Elementary stream #%d is of unknown type, cannot proceed\n", index);
        return AVERROR_INVALIDDATA;
    }
    if (copy || !CanReencode(decoder)) {
        return CopyStream(index, input, output, state.output->oformat);
    }
    // The source's encoder did not write this stream; the muxer would name it as the stream's compressor.
    av_dict_set(&output->metadata, "encoder", nullptr, 0);
    AVCodec const* encoder =
        encoderName ? avcodec_find_encoder_by_name(encoderName) : avcodec_find_encoder(defaultCodec);
    if (!encoder) {
        av_log(nullptr, AV_LOG_FATAL, "Necessary encoder not found\n");
        return AVERROR_INVALIDDATA;
    }
    if (PrepareEncoder(index, encoder, state, options) < 0) {
        av_log(nullptr, AV_LOG_FATAL, "Could not prepare encoder context\n");
        return AVERROR_INVALIDDATA;
    }
    return OpenEncoder(index, encoder, state);
}

int AddOutputStream(unsigned index, TranscodeOptions const& options, TranscodeState& state) {
    AVStream const* input = state.input->streams[index];
    AVOutputFormat const* format = state.output->oformat;
    AVMediaType const type = input->codecpar->codec_type;
    StreamChoice const choice = ChooseForMediaType(type, format, options);
    if (choice.defaultCodec == AV_CODEC_ID_NONE && !choice.encoderName) {
        return 0;
    }
    AVCodecID const taggedCodec =
        format->codec_tag ? av_codec_get_id(format->codec_tag, input->codecpar->codec_tag) : AV_CODEC_ID_NONE;
    if (choice.defaultCodec == AV_CODEC_ID_NONE && taggedCodec == AV_CODEC_ID_NONE) {
        std::uint32_t const tag = input->codecpar->codec_tag;
        av_log(nullptr, AV_LOG_WARNING, "Unsupported stream %d with type %s %s (%c%c%c%c), skipping\n", index,
               av_get_media_type_string(type), avcodec_get_name(input->codecpar->codec_id), tag & 0xff,
               (tag >> 8) & 0xff, (tag >> 16) & 0xff, (tag >> 24) & 0xff);
        return 0;
    }
    AVStream* output = avformat_new_stream(state.output.get(), nullptr);
    if (!output) {
        av_log(nullptr, AV_LOG_ERROR, "Failed allocating output stream\n");
        return AVERROR_UNKNOWN;
    }
    // Language, handler name and creation time of the track go with it.
    if (int const result = av_dict_copy(&output->metadata, input->metadata, 0); result < 0) {
        return result;
    }
    bool const autoRotate = options.autoRotate && type == AVMEDIA_TYPE_VIDEO;
    if (int const result = CarryOverSideData(input, output, autoRotate, state); result < 0) {
        return result;
    }
    state.streamMap[index] = output->index;
    return SetUpStreamCoding(index, choice.encoderName, choice.defaultCodec, output, options, state);
}

} // namespace

int CreateOutput(char const* outputPath, TranscodeOptions const& options, TranscodeState& state) {
    AVFormatContext* output = nullptr;
    avformat_alloc_output_context2(&output, nullptr, nullptr, outputPath);
    if (!output) {
        av_log(nullptr, AV_LOG_ERROR, "Could not create output context\n");
        return AVERROR_UNKNOWN;
    }
    state.output.reset(output);
    // The movie's own tags (creation time, make, model, location) as far as the muxer writes them.
    if (int const result = av_dict_copy(&output->metadata, state.input->metadata, 0); result < 0) {
        return result;
    }
    for (unsigned index = 0; index < state.input->nb_streams; ++index) {
        if (int const result = AddOutputStream(index, options, state); result < 0) {
            return result;
        }
    }
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        if (int const result = avio_open(&output->pb, outputPath, AVIO_FLAG_WRITE); result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Could not open output file '%s'", outputPath);
            return result;
        }
    }
    return options.deferHeader ? 0 : WriteOutputHeader(state);
}

int WriteOutputHeader(TranscodeState& state) {
    if (int const result = avformat_write_header(state.output.get(), nullptr); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error occurred when opening output file\n");
        return result;
    }
    state.headerWritten = true;
    av_dump_format(state.output.get(), 0, "OUTPUT", 1);
    return 0;
}

} // namespace HEIC
