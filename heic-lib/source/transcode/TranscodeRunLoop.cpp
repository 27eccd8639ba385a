#include "ffmpeg/FFmpegUtilities.hpp"

#include "HEIC/Task.hpp"
#include "transcode/TranscodeState.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace HEIC {

namespace {

// Reading goes on (0), ends (ReadingEnds) or the call fails (negative).
constexpr int ReadingEnds = 1;

// An encoder that lists no formats takes any.
bool EncoderTakesFormat(AVCodecContext const* encoder, int format) {
    return !encoder->codec->pix_fmts || EncoderTakes(encoder->codec, static_cast<AVPixelFormat>(format));
}

int DownloadFromHardware(AVFrame const* frame, FramePointer& downloaded) {
    downloaded.reset(av_frame_alloc());
    if (!downloaded) {
        return AVERROR(ENOMEM);
    }
    if (int const result = av_hwframe_transfer_data(downloaded.get(), frame, 0); result < 0) {
        Task::Log("Error transferring the data to system memory");
        return result;
    }
    return av_frame_copy_props(downloaded.get(), frame);
}

// Leaves converted empty when the frame can go to the encoder as it is. A frame that cannot be converted
// fails the call rather than being dropped, which would drain the encoder in the middle of the stream.
int ConvertToEncoderFormat(AVFrame const* frame, AVCodecContext const* encoder, FramePointer& converted) {
    if (EncoderTakesFormat(encoder, frame->format)) {
        return 0;
    }
    FramePointer downloaded;
    AVFrame const* source = frame;
    if (frame->hw_frames_ctx && !encoder->hwaccel_context) {
        if (int const result = DownloadFromHardware(frame, downloaded); result < 0) {
            return result;
        }
        source = downloaded.get();
    }
    AVPixelFormat const target = encoder->codec->pix_fmts[0];
    if (source->format == target) {
        converted = std::move(downloaded);
        return 0;
    }
    converted = ConvertFrame(source, encoder, target);
    if (!converted) {
        return AVERROR(EINVAL);
    }
    return av_frame_copy_props(converted.get(), source);
}

int HandleDecodedFrame(unsigned index, AVFrame* frame, AVPacket* encodedPacket, ProgressReport const& report,
                       TranscodeOptions const& options, TranscodeState& state) {
    FramePointer converted;
    if (options.convertToEncoderFormat) {
        if (int const result = ConvertToEncoderFormat(frame, state.streams[index].encoder.get(), converted);
            result < 0) {
            return result;
        }
    }
    AVFrame* toEncode = converted ? converted.get() : frame;
    if (toEncode->pts % 100 == 0) {
        av_log(nullptr, AV_LOG_INFO, "Going to reencode & filter the frame @ PTS %lld DTS %lld\n",
               static_cast<long long>(toEncode->pts), static_cast<long long>(toEncode->pkt_dts));
    }
    return state.FilteringActive() ? PushThroughFilters(toEncode, index, report, options, state)
                                   : EncodeAndMux(index, toEncode, encodedPacket, report, options, state);
}

// Sends one packet, or with packet null the end of the stream, to the stream's decoder.
int SendToDecoder(unsigned index, AVPacket* packet, TranscodeState& state) {
    StreamCodecs& codecs = state.streams[index];
    av_log(nullptr, AV_LOG_DEBUG, "Going to reencode & filter the frame\n");
    if (packet) {
        av_packet_rescale_ts(packet, state.input->streams[index]->time_base, codecs.encoder->time_base);
    }
    if (int const result = avcodec_send_packet(codecs.decoder.get(), packet); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
        return result;
    }
    return 0;
}

// Passes every frame the stream's decoder gives on. Without filters the encoder's packets go into
// encodedPacket, which may be the packet just sent to the decoder: the decoder holds its own reference to
// that packet's data, so one packet serves both ends.
int PassDecodedFramesOn(unsigned index, AVPacket* encodedPacket, ProgressReport const& report,
                        TranscodeOptions const& options, TranscodeState& state) {
    StreamCodecs& codecs = state.streams[index];
    AVFrame* frame = codecs.decodedFrame.get();
    while (true) {
        int const received = avcodec_receive_frame(codecs.decoder.get(), frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return 0;
        }
        if (received < 0) {
            return received;
        }
        ++codecs.decodedFrames;
        frame->pts = frame->best_effort_timestamp;
        codecs.lastDecodedTime = frame->pts;
        // Heard between decoded pictures too, so that a cancel does not wait for the filters or the
        // encoder to give something back.
        int result = HeardCancel(report, options);
        if (result == 0) {
            result = HandleDecodedFrame(index, frame, encodedPacket, report, options, state);
        }
        av_frame_unref(frame);
        if (result < 0) {
            return result;
        }
        if (options.maxFrames > 0 && codecs.decodedFrames == options.maxFrames) {
            return ReadingEnds;
        }
    }
}

int CopyPacket(unsigned index, AVPacket* packet, TranscodeOptions const& options, TranscodeState& state) {
    AVStream const* output = state.output->streams[state.streamMap[index]];
    av_packet_rescale_ts(packet, state.input->streams[index]->time_base, output->time_base);
    packet->stream_index = state.streamMap[index];
    if (packet->dts == AV_NOPTS_VALUE) {
        return ReadingEnds;
    }
    // Before a deferred header goes out, copied packets have nowhere to go.
    if (!state.headerWritten) {
        return 0;
    }
    if (int const result = av_interleaved_write_frame(state.output.get(), packet); result < 0) {
        return result;
    }
    return options.maxFrames > 0 ? ReadingEnds : 0;
}

int ProcessPacket(AVPacket* packet, ProgressReport const& report, TranscodeOptions const& options,
                  TranscodeState& state) {
    unsigned const index = static_cast<unsigned>(packet->stream_index);
    // Some containers announce streams only as their first packet arrives; those were never set up.
    if (index >= state.streams.size()) {
        return 0;
    }
    if (state.IsReencoded(index)) {
        if (int const result = SendToDecoder(index, packet, state); result < 0) {
            return result;
        }
        return PassDecodedFramesOn(index, packet, report, options, state);
    }
    if (state.streamMap[index] >= 0) {
        return CopyPacket(index, packet, options, state);
    }
    return 0;
}

// At the end of the input every decoder gives up the frames it still holds, not only the first
// stream's: a video after an audio stream would otherwise lose its last frames.
int DrainDecoders(AVPacket* packet, ProgressReport const& report, TranscodeOptions const& options,
                  TranscodeState& state) {
    for (unsigned index = 0; index < state.streams.size(); ++index) {
        if (!state.IsReencoded(index)) {
            continue;
        }
        if (int const result = SendToDecoder(index, nullptr, state); result < 0) {
            return result;
        }
        int const result = PassDecodedFramesOn(index, packet, report, options, state);
        if (result != 0) {
            return result < 0 ? result : 0;
        }
    }
    return 0;
}

} // namespace

int ReadAndTranscode(AVPacket* packet, ProgressReport const& report, TranscodeOptions const& options,
                     TranscodeState& state) {
    while (true) {
        int const read = av_read_frame(state.input.get(), packet);
        if (read == AVERROR_EOF) {
            return DrainDecoders(packet, report, options, state);
        }
        // A read error is no end of input: the output would be cut short.
        if (read < 0) {
            return read;
        }
        int const result = ProcessPacket(packet, report, options, state);
        av_packet_unref(packet);
        if (result != 0) {
            return result < 0 ? result : 0;
        }
    }
}

} // namespace HEIC
