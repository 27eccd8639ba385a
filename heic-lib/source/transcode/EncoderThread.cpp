#include "transcode/EncoderThread.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace HEIC {

struct EncoderThread::IMPL {
    // A packet with the number of the frame whose sending gave it.
    struct Encoded {
        PacketPointer packet;
        std::size_t frame = 0;
    };

    AVCodecContext* encoder = nullptr;
    // Everything below but the thread is guarded by the mutex. The thread waits on toThread for a frame or
    // to stop, the caller on toCaller for a frame encoded or the thread's end.
    std::mutex mutex;
    std::condition_variable toThread;
    std::condition_variable toCaller;
    // A null frame ends the stream.
    std::deque<FramePointer> frames;
    std::deque<Encoded> packets;
    // Frames the caller queued and frames the thread finished (sent, with every packet they gave taken).
    std::size_t sent = 0;
    std::size_t encoded = 0;
    // The encoder's first failure; once set the thread has ended.
    int failure = 0;
    bool stopping = false;
    std::thread thread;

    void Run();
    bool TakeFrame(FramePointer& frame);
    int Encode(AVFrame* frame, std::size_t number);
    void EndFrame(int result);

    int Queue(FramePointer frame, std::unique_lock<std::mutex>& lock);
    int WaitUntilEncoded(std::unique_lock<std::mutex>& lock);
    int ConsumeBefore(std::size_t frame, std::unique_lock<std::mutex>& lock, Consumer const& consume);
};

// Nothing but the bookkeeping's allocations throws here; the stream fails as if the encoder had run out of
// memory.
void EncoderThread::IMPL::Run() {
    try {
        FramePointer frame;
        std::size_t number = 0;
        while (TakeFrame(frame)) {
            bool const last = !frame;
            int const result = Encode(frame.get(), number++);
            frame.reset();
            EndFrame(result);
            if (result < 0 || last) {
                return;
            }
        }
    } catch (std::exception const&) {
        EndFrame(AVERROR(ENOMEM));
    }
}

// False when the thread is to stop.
bool EncoderThread::IMPL::TakeFrame(FramePointer& frame) {
    std::unique_lock lock(mutex);
    toThread.wait(lock, [this] { return stopping || !frames.empty(); });
    if (stopping) {
        return false;
    }
    frame = std::move(frames.front());
    frames.pop_front();
    return true;
}

// Sends the frame (null: the end of the stream) and keeps every packet the encoder has after it.
int EncoderThread::IMPL::Encode(AVFrame* frame, std::size_t number) {
    if (int const result = avcodec_send_frame(encoder, frame); result < 0) {
        return result;
    }
    while (true) {
        PacketPointer packet(av_packet_alloc());
        if (!packet) {
            return AVERROR(ENOMEM);
        }
        int const received = avcodec_receive_packet(encoder, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return 0;
        }
        if (received < 0) {
            return received;
        }
        std::lock_guard lock(mutex);
        // The end of the stream gives many packets, each after a frame's encoding: one that is stopped
        // leaves the rest.
        if (stopping) {
            return AVERROR_EXIT;
        }
        packets.push_back({std::move(packet), number});
        toCaller.notify_one();
    }
}

void EncoderThread::IMPL::EndFrame(int result) {
    std::lock_guard lock(mutex);
    ++encoded;
    if (result < 0 && failure == 0) {
        failure = result;
    }
    toCaller.notify_one();
}

// Waits for room among the frames in flight; a thread that failed takes nothing more.
int EncoderThread::IMPL::Queue(FramePointer frame, std::unique_lock<std::mutex>& lock) {
    toCaller.wait(lock, [this] { return failure < 0 || sent - encoded < framesInFlight; });
    if (failure < 0) {
        return failure;
    }
    frames.push_back(std::move(frame));
    ++sent;
    toThread.notify_one();
    return 0;
}

int EncoderThread::IMPL::WaitUntilEncoded(std::unique_lock<std::mutex>& lock) {
    toCaller.wait(lock, [this] { return failure < 0 || encoded == sent; });
    return failure;
}

// Gives consume the packets of the frames numbered below `frame`, letting go of the lock while each is
// consumed.
int EncoderThread::IMPL::ConsumeBefore(std::size_t frame, std::unique_lock<std::mutex>& lock,
                                       Consumer const& consume) {
    while (!packets.empty() && packets.front().frame < frame) {
        PacketPointer packet = std::move(packets.front().packet);
        packets.pop_front();
        lock.unlock();
        int const result = consume(packet.get());
        packet.reset();
        lock.lock();
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

EncoderThread::EncoderThread(AVCodecContext* encoder) : impl(std::make_unique<IMPL>()) {
    impl->encoder = encoder;
    impl->thread = std::thread(&IMPL::Run, impl.get());
}

EncoderThread::~EncoderThread() {
    {
        std::lock_guard lock(impl->mutex);
        impl->stopping = true;
    }
    impl->toThread.notify_one();
    impl->thread.join();
}

int EncoderThread::Send(AVFrame* frame, Consumer const& consume) {
    FramePointer queued(av_frame_alloc());
    if (!queued) {
        return AVERROR(ENOMEM);
    }
    av_frame_move_ref(queued.get(), frame);
    std::unique_lock lock(impl->mutex);
    if (int const result = impl->Queue(std::move(queued), lock); result < 0) {
        return result;
    }
    // Queued with room, so every frame but the last framesInFlight ones is encoded.
    std::size_t const encodedBefore = impl->sent > framesInFlight ? impl->sent - framesInFlight : 0;
    return impl->ConsumeBefore(encodedBefore, lock, consume);
}

int EncoderThread::Settle(Consumer const& consume) {
    std::unique_lock lock(impl->mutex);
    if (int const result = impl->WaitUntilEncoded(lock); result < 0) {
        return result;
    }
    return impl->ConsumeBefore(impl->sent, lock, consume);
}

// The encoder gives up what it holds a frame at a time, seconds of work at 4K: each packet is consumed as
// it comes, so that a cancel from the consumer is heard meanwhile. Nothing of the other streams is muxed
// in between, so the order stays as it is in every run.
int EncoderThread::Finish(Consumer const& consume) {
    std::unique_lock lock(impl->mutex);
    if (int const result = impl->Queue(nullptr, lock); result < 0) {
        return result;
    }
    while (true) {
        impl->toCaller.wait(lock, [this] {
            return impl->failure < 0 || impl->encoded == impl->sent || !impl->packets.empty();
        });
        if (impl->failure < 0) {
            return impl->failure;
        }
        bool const ended = impl->encoded == impl->sent;
        if (int const result = impl->ConsumeBefore(impl->sent, lock, consume); result < 0) {
            return result;
        }
        if (ended) {
            return 0;
        }
    }
}

} // namespace HEIC
