#include "transcode/TranscodeState.hpp"

#include "ffmpeg/JpegQuality.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace HEIC {

namespace {

double StreamDurationSeconds(AVFormatContext const* input, AVStream const* stream) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return stream->duration * av_q2d(stream->time_base);
    }
    return input->duration != AV_NOPTS_VALUE && input->duration > 0 ? input->duration / double(AV_TIME_BASE)
                                                                    : 0.0;
}

// Frames decoded over the frames the stream declares; a stream that declares none is measured by the
// time of its last decoded frame against its duration, so the share is always finite.
double StreamProgressFraction(unsigned index, TranscodeState const& state) {
    AVStream const* stream = state.input->streams[index];
    StreamCodecs const& codecs = state.streams[index];
    if (stream->nb_frames > 0) {
        return double(codecs.decodedFrames) / double(stream->nb_frames);
    }
    double const duration = StreamDurationSeconds(state.input.get(), stream);
    if (duration <= 0.0 || codecs.lastDecodedTime == AV_NOPTS_VALUE) {
        return 0.0;
    }
    double const start =
        stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
    double const fraction = (codecs.lastDecodedTime * av_q2d(codecs.encoder->time_base) - start) / duration;
    return std::isfinite(fraction) ? fraction : 0.0;
}

// The share of the slowest re-encoded video stream, so that a movie of several video streams never
// reports less done than before; the stream's own share for a movie whose video is copied.
double ProgressFraction(unsigned index, TranscodeState const& state) {
    std::optional<double> slowest;
    for (unsigned stream = 0; stream < state.streams.size(); ++stream) {
        if (state.IsReencoded(stream) && state.streams[stream].encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
            double const fraction = StreamProgressFraction(stream, state);
            slowest = slowest ? std::min(*slowest, fraction) : fraction;
        }
    }
    return slowest.value_or(StreamProgressFraction(index, state));
}

bool SizeDiffers(AVFrame const* frame, AVCodecContext const* encoder) {
    return frame && encoder->codec_type == AVMEDIA_TYPE_VIDEO &&
           (frame->width != encoder->width || frame->height != encoder->height);
}

// A picture-size change before the header went out (or into a single-stream output, where nothing else
// was written against the old size) only needs a new encoder of the frame's size.
int ReplaceEncoder(unsigned index, AVFrame const* frame, TranscodeOptions const& options,
                   TranscodeState& state) {
    CodecContextPointer old = std::move(state.streams[index].encoder);
    AVCodec const* codec = old->codec;
    if (int const result = PrepareEncoder(index, codec, state, options); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error reopening encoder\n");
        return result;
    }
    state.streams[index].encoder->width = frame->width;
    state.streams[index].encoder->height = frame->height;
    if (int const result = OpenEncoder(index, codec, state); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error reopening encoder\n");
        return result;
    }
    return 0;
}

int MuxEncodedPacket(unsigned index, AVPacket* packet, ProgressReport const& report, TranscodeState& state) {
    // The header comes first: writing it may change the output stream's time base.
    if (!state.headerWritten) {
        if (int const result = WriteOutputHeader(state); result < 0) {
            return result;
        }
    }
    AVCodecContext const* encoder = state.streams[index].encoder.get();
    // Video encoders leave the duration out; without it the container cuts the last frame short.
    if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO && encoder->framerate.num > 0) {
        packet->duration = av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base);
    }
    AVStream const* output = state.output->streams[state.streamMap[index]];
    packet->stream_index = state.streamMap[index];
    av_packet_rescale_ts(packet, encoder->time_base, output->time_base);
    if (report.callback && report.callback(report.userData, ProgressFraction(index, state)) != 0) {
        av_packet_unref(packet);
        return AVERROR(ECANCELED);
    }
    long long const shownTime = static_cast<long long>(packet->pts / 512);
    long long const decodingTime = static_cast<long long>(packet->dts);
    av_log(nullptr, AV_LOG_INFO, "Muxing frame %lld (DTS %lld)\n", shownTime, decodingTime);
    if (WriteEncodedPacket(index, packet, state) < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to mux frame %lld (DTS %lld)\n", shownTime, decodingTime);
    }
    return 0;
}

// A video encoder works on a thread of its own while the calling thread decodes and filters. A single
// frame (a thumbnail) has nothing to overlap with; a decoder's pool of hardware surfaces has none to spare
// for frames in flight.
bool RunsOnEncoderThread(AVFrame const* frame, AVCodecContext const* encoder,
                         TranscodeOptions const& options) {
    return encoder->codec_type == AVMEDIA_TYPE_VIDEO && options.maxFrames != 1 && !frame->hw_frames_ctx;
}

} // namespace

int HeardCancel(ProgressReport const& report, TranscodeOptions const& options) {
    return options.cancelCheck && options.cancelCheck(report.userData) != 0 ? AVERROR(ECANCELED) : 0;
}

int EncodeAndMux(unsigned index, AVFrame* frame, AVPacket* packet, ProgressReport const& report,
                 TranscodeOptions const& options, TranscodeState& state) {
    // The encoder gives no packet until its lookahead is full, which at 4K takes many seconds: a cancel
    // is heard before each picture it is given as well.
    if (frame) {
        if (int const result = HeardCancel(report, options); result < 0) {
            return result;
        }
    }
    av_log(nullptr, AV_LOG_INFO, "Encoding frame %lld\n", static_cast<long long>(frame ? frame->pts : 0));
    StreamCodecs& codecs = state.streams[index];
    auto const mux = [index, &report, &state](AVPacket* encoded) {
        return MuxEncodedPacket(index, encoded, report, state);
    };
    if (SizeDiffers(frame, codecs.encoder.get())) {
        if (state.headerWritten && state.output->nb_streams >= 2) {
            state.restartSizes[index] = FrameSize{frame->width, frame->height};
            return TranscodeRestartCode;
        }
        // The frames before the change go to the encoder they were meant for.
        if (codecs.encoderThread) {
            if (int const result = codecs.encoderThread->Settle(mux); result < 0) {
                return result;
            }
            codecs.encoderThread.reset();
        }
        if (int const result = ReplaceEncoder(index, frame, options, state); result < 0) {
            return result;
        }
    }
    AVCodecContext* encoder = codecs.encoder.get();
    if (frame) {
        MarkJpegQuality(*frame, *encoder);
        if (!codecs.encoderThread && RunsOnEncoderThread(frame, encoder, options)) {
            codecs.encoderThread = std::make_unique<EncoderThread>(encoder);
        }
    }
    if (codecs.encoderThread) {
        return frame ? codecs.encoderThread->Send(frame, mux) : codecs.encoderThread->Finish(mux);
    }
    if (int const result = avcodec_send_frame(encoder, frame); result < 0) {
        return result;
    }
    while (true) {
        int const received = avcodec_receive_packet(encoder, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return 0;
        }
        if (received < 0) {
            return received;
        }
        if (int const result = MuxEncodedPacket(index, packet, report, state); result < 0) {
            return result;
        }
    }
}

int FlushStreams(AVPacket* readingPacket, ProgressReport const& report, TranscodeOptions const& options,
                 TranscodeState& state) {
    for (unsigned index = 0; index < state.streams.size(); ++index) {
        if (!state.IsReencoded(index)) {
            continue;
        }
        AVPacket* packet = readingPacket;
        if (state.FilteringActive()) {
            if (int const result = PushThroughFilters(nullptr, index, report, options, state); result < 0) {
                av_log(nullptr, AV_LOG_ERROR, "Flushing filter failed\n");
                return result;
            }
            packet = state.filters[index].packet.get();
        }
        av_log(nullptr, AV_LOG_INFO, "Flushing stream #%u encoder\n", index);
        if (int const result = EncodeAndMux(index, nullptr, packet, report, options, state); result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Flushing encoder failed\n");
            return result;
        }
    }
    return 0;
}

} // namespace HEIC
