#pragma once

// The state of one transcoding call and the steps that work on it. Each step returns 0 or a negative
// FFmpeg code; the state owns every FFmpeg object it holds, so an early return releases them all.

#include "HEIC/Transcode.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/SdrRendering.hpp"
#include "hdr/SdrSignalCoding.hpp"
#include "transcode/EncoderThread.hpp"
#include "transcode/FilterThreads.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// Returned by EncodeAndMux when the picture size changed after the header went out: the call starts
// over with the new size.
constexpr int TranscodeRestartCode = -999;

struct FrameSize {
    int width = 0;
    int height = 0;
};

struct StreamCodecs {
    CodecContextPointer decoder;
    CodecContextPointer encoder;
    // The video encoder's thread, from the stream's first frame on (see RunsOnEncoderThread); after the
    // encoder, so that it stops before the encoder goes.
    std::unique_ptr<EncoderThread> encoderThread;
    FramePointer decodedFrame;
    std::int64_t decodedFrames = 0;
    // Best-effort time of the last decoded frame, in the encoder's time base.
    std::int64_t lastDecodedTime = AV_NOPTS_VALUE;
    // An HDR video stream that the filters render as SDR before encoding.
    bool rendersHdrAsSdr = false;
    // Writes the colour range into the parameter sets of an H.264 stream that names no colour, which
    // libx264 then leaves out (see MarkColourRange); null for every other stream.
    BitStreamFilterPointer rangeMark;
};

// The graph is built from the first decoded frame, so that its source describes the frames as the
// decoder really delivers them (a decoder may ignore the pixel format it was asked for).
struct StreamFilter {
    // The graph that runs on the calling thread.
    BuiltFilterGraph graph;
    // Or the graphs of an HDR rendering, on threads of their own (see RunsOnFilterThreads).
    std::unique_ptr<FilterThreads> threads;
    PacketPointer packet;
    FramePointer frame;

    bool Built() const { return graph.graph || threads; }
};

struct TranscodeState {
    InputContextPointer input;
    OutputContextPointer output;
    std::vector<StreamCodecs> streams;
    std::vector<int> streamMap;
    // Empty when filtering is not active, else one entry per input stream.
    std::vector<StreamFilter> filters;
    AVPixelFormat hardwarePixelFormat = AV_PIX_FMT_NONE;
    char const* rotationFilter = nullptr;
    bool rotationSwapsDimensions = false;
    bool headerWritten = false;
    // The size of the frames that made the call start over, by input stream: a restart opens the stream's
    // encoder at it, in place of the size the options ask for; EncodeAndMux sets it for the next attempt.
    // Each stream has its own, since the video streams of one movie may differ in size.
    std::map<unsigned, FrameSize> restartSizes;

    bool FilteringActive() const { return !filters.empty(); }
    bool RendersAnyHdrAsSdr() const {
        return std::any_of(streams.begin(), streams.end(),
                           [](StreamCodecs const& codecs) { return codecs.rendersHdrAsSdr; });
    }
    bool IsReencoded(unsigned index) const { return streams[index].decoder && streams[index].encoder; }
};

struct ProgressReport {
    void* userData;
    TranscodeProgressCallback callback;
};

// The settings of one input video stream: its entry in options.videoStreams, else the call's own.
VideoStreamOptions VideoStreamSettings(unsigned index, TranscodeOptions const& options);

// Set-up: input and decoders, output streams and encoders, header.
int OpenInput(char const* inputPath, TranscodeOptions const& options, TranscodeState& state);
int OpenDecoders(TranscodeOptions const& options, TranscodeState& state);
AVCodecHWConfig const* FindHardwareConfig(AVCodec const* codec, char const* deviceTypeName);
void CreateHardwareDevice(AVCodecContext* context, AVHWDeviceType deviceType);
int CreateOutput(char const* outputPath, TranscodeOptions const& options, TranscodeState& state);
int PrepareEncoder(unsigned index, AVCodec const* encoder, TranscodeState& state,
                   TranscodeOptions const& options);
int OpenEncoder(unsigned index, AVCodec const* encoder, TranscodeState& state);
int WriteOutputHeader(TranscodeState& state);

// Encoder bit rate that keeps the bits per pixel of the source; AVERROR(EDOM) for a source without size.
std::int64_t AreaProportionalBitRate(std::int64_t decoderBitRate, int encoderWidth, int encoderHeight,
                                     int decoderWidth, int decoderHeight);

// Colour: whether a stream's HDR is rendered as SDR, the encoder's colour tags, and the rendering
// for the stream's first decoded frame.
bool RendersHdrAsSdr(AVCodecContext const* decoder, AVStream const* stream, TranscodeOptions const& options);
void TagEncoderColour(AVCodecContext* encoder, AVCodecContext const* decoder, bool rendersHdrAsSdr);
SdrRendering HdrRendering(AVFrame const* frame, unsigned index, TranscodeState const& state);
// The coding of the rendering's mapped light as the encoder's 8-bit 4:2:0 Y'CbCr, or null when the
// encoder takes another format, which the rendering's own chain then gives.
std::shared_ptr<SdrSignalCoding const> HdrSignalCoding(AVFrame const* frame, unsigned index,
                                                       TranscodeState const& state);
// Takes from a re-encoded stream the side data that described the source's coding.
void DropSourceCodingSideData(unsigned index, TranscodeState& state);
// Sets up the stream's range mark when its encoder needs one and gives the output stream the marked
// parameter sets; then writes its packets through it.
int MarkColourRange(unsigned index, TranscodeState& state);
int WriteEncodedPacket(unsigned index, AVPacket* packet, TranscodeState& state);

// Run loop: filters, reading, encoding and muxing, flushing.
int SetUpFilters(TranscodeOptions const& options, TranscodeState& state);
int ReadAndTranscode(AVPacket* packet, ProgressReport const& report, TranscodeOptions const& options,
                     TranscodeState& state);
int PushThroughFilters(AVFrame* frame, unsigned index, ProgressReport const& report,
                       TranscodeOptions const& options, TranscodeState& state);
// AVERROR(ECANCELED) when the options' cancel check asks to stop, else 0.
int HeardCancel(ProgressReport const& report, TranscodeOptions const& options);
int EncodeAndMux(unsigned index, AVFrame* frame, AVPacket* packet, ProgressReport const& report,
                 TranscodeOptions const& options, TranscodeState& state);
int FlushStreams(AVPacket* readingPacket, ProgressReport const& report, TranscodeOptions const& options,
                 TranscodeState& state);

} // namespace HEIC
