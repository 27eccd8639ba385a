#pragma once

// One video stream's encoder on a thread of its own. x264 with frame threads is parallel inside, but
// avcodec_send_frame blocks the caller while x264 waits for a frame thread and does its lookahead's
// work; on the calling thread that time was lost to decoding and filtering. With the encoder on its own
// thread the caller decodes and filters the next frames meanwhile. The muxer stays on the calling thread.

#include "ffmpeg/FFmpegPointers.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace HEIC {

class EncoderThread {
public:
    // The frames given to the thread that it has not finished encoding, at most: one being encoded and
    // one waiting, so that neither side waits for the other's every frame. Each holds a picture at the
    // encoder's size (12 MiB at 4K, 8-bit 4:2:0); more gained nothing.
    static constexpr std::size_t framesInFlight = 2;

    // Takes one encoded packet on the calling thread; a negative result stops the stream with it.
    using Consumer = std::function<int(AVPacket* packet)>;

    // The encoder is borrowed and must outlive the thread; from here on only the thread sends it frames
    // and takes its packets, until Settle or the end of the stream.
    explicit EncoderThread(AVCodecContext* encoder);
    // Stops the thread once the frame in its hands is encoded, and joins it; what is still queued goes.
    ~EncoderThread();
    EncoderThread(EncoderThread const&) = delete;
    EncoderThread& operator=(EncoderThread const&) = delete;

    // Moves the frame's reference to the thread, waiting while it has framesInFlight frames to encode.
    // Then gives consume, in order, the packets that came out of the frames sent framesInFlight frames or
    // longer before: which packets are muxed at each call never depends on the threads' timing, so the
    // output does not either. Returns 0, the encoder's failure or consume's.
    int Send(AVFrame* frame, Consumer const& consume);
    // Waits until every frame sent is encoded and gives consume every packet that came out.
    int Settle(Consumer const& consume);
    // Ends the stream: the encoder gives up what it still holds, every packet to consume.
    int Finish(Consumer const& consume);

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
