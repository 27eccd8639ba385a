#include "transcode/FilterThreads.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace HEIC {

namespace {

// Frames waiting on each side of a graph's thread. With two graphs one each is two frames either way,
// enough to even out decoding and encoding times (two each were no faster); every frame more holds a
// picture more in memory, 24 MiB for a 10-bit 4K frame.
constexpr std::size_t queueLength = 1;

} // namespace

struct FilterThreads::IMPL {
    // One graph's thread and queues. The queues and the flag are guarded by the mutex; the graph is the
    // thread's alone.
    struct Worker {
        // Built by the thread itself but for the first.
        BuiltFilterGraph graph;
        // A null frame ends the stream.
        std::deque<FramePointer> decoded;
        std::deque<FramePointer> filtered;
        // Set once the graph has given its last frame, or failed.
        bool finished = false;
        std::thread thread;
    };

    std::mutex mutex;
    // The threads wait on toWorkers for a decoded frame with room for what it gives, or to stop; the
    // caller waits on toCaller for room in a queue, a filtered frame or a thread's end.
    std::condition_variable toWorkers;
    std::condition_variable toCaller;
    // Never resized while the threads run, which hold on to their own entries.
    std::vector<Worker> workers;
    GraphBuilder build;
    // The first failure of a graph.
    int failure = 0;
    bool stopping = false;
    // Frame n goes to worker n % size and comes back from it; only the caller counts.
    std::size_t sent = 0;
    std::size_t consumed = 0;

    // Also when Start failed half-way: the threads it started are joined.
    ~IMPL() { Stop(); }
    void Start();
    void Stop();

    void Run(Worker& worker);
    void Filter(Worker& worker);
    bool TakeDecoded(Worker& worker, FramePointer& frame);
    int PassFilteredOn(Worker& worker);
    void End(Worker& worker, int result);

    int Queue(FramePointer frame, Worker& target, Consumer const& consume);
    int ConsumeReady(std::unique_lock<std::mutex>& lock, Consumer const& consume);
    int Drain(Consumer const& consume);
};

void FilterThreads::IMPL::Start() {
    for (Worker& worker : workers) {
        worker.thread = std::thread(&IMPL::Run, this, std::ref(worker));
    }
}

// Each thread stops once the frame in its hands is filtered.
void FilterThreads::IMPL::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    toWorkers.notify_all();
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
}

// Nothing but the bookkeeping's allocations throws here; the call fails as if a graph had run out of
// memory.
void FilterThreads::IMPL::Run(Worker& worker) {
    try {
        if (!worker.graph.graph) {
            if (int const result = build(worker.graph); result < 0) {
                End(worker, result);
                return;
            }
        }
        Filter(worker);
    } catch (std::exception const&) {
        End(worker, AVERROR(ENOMEM));
    }
}

void FilterThreads::IMPL::Filter(Worker& worker) {
    FramePointer frame;
    while (TakeDecoded(worker, frame)) {
        bool const last = !frame;
        // A null frame tells the graph that the stream ends, so that it gives up what it holds.
        int result = worker.graph.Send(frame.get());
        frame.reset();
        if (result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Error while feeding the filtergraph\n");
        } else {
            result = PassFilteredOn(worker);
        }
        if (result < 0 || last) {
            End(worker, result);
            return;
        }
    }
}

// Waits until the worker's next decoded frame is there and its filtered frames leave room for what that
// one gives, so that the thread never waits in the middle of a frame. False when the thread is to stop.
bool FilterThreads::IMPL::TakeDecoded(Worker& worker, FramePointer& frame) {
    std::unique_lock lock(mutex);
    toWorkers.wait(lock, [this, &worker] {
        return stopping || (!worker.decoded.empty() && worker.filtered.size() < queueLength);
    });
    if (stopping) {
        return false;
    }
    frame = std::move(worker.decoded.front());
    worker.decoded.pop_front();
    toCaller.notify_one();
    return true;
}

// Queues every frame the sink has for the caller. Returns 0 once the sink wants more input or has ended.
int FilterThreads::IMPL::PassFilteredOn(Worker& worker) {
    while (true) {
        FramePointer frame(av_frame_alloc());
        if (!frame) {
            return AVERROR(ENOMEM);
        }
        int const pulled = worker.graph.Receive(frame.get());
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF) {
            return 0;
        }
        if (pulled < 0) {
            return pulled;
        }
        std::lock_guard lock(mutex);
        worker.filtered.push_back(std::move(frame));
        toCaller.notify_one();
    }
}

void FilterThreads::IMPL::End(Worker& worker, int result) {
    std::lock_guard lock(mutex);
    if (result < 0 && failure == 0) {
        failure = result;
    }
    worker.finished = true;
    toCaller.notify_one();
}

// Queues the frame for the target's thread, waiting while its queue is full, and gives consume every
// filtered frame that is next in order and ready. The frame is queued before any is consumed, so that the
// thread filters it while the encoder works.
int FilterThreads::IMPL::Queue(FramePointer frame, Worker& target, Consumer const& consume) {
    std::unique_lock lock(mutex);
    bool queued = false;
    while (true) {
        if (!queued && target.decoded.size() < queueLength) {
            target.decoded.push_back(std::move(frame));
            queued = true;
            toWorkers.notify_all();
        }
        std::size_t const consumedBefore = consumed;
        if (int const result = ConsumeReady(lock, consume); result < 0) {
            return result;
        }
        // A thread that has ended takes nothing more.
        if (queued || target.finished) {
            return 0;
        }
        // While frames were consumed the lock was let go: the queue may have room by now.
        if (consumed == consumedBefore) {
            toCaller.wait(lock);
        }
    }
}

// Gives consume the filtered frames that are next in order and ready, letting go of the lock while each
// is consumed. Returns 0, a graph's failure or consume's.
int FilterThreads::IMPL::ConsumeReady(std::unique_lock<std::mutex>& lock, Consumer const& consume) {
    while (true) {
        if (failure < 0) {
            return failure;
        }
        Worker& oldest = workers[consumed % workers.size()];
        if (oldest.filtered.empty()) {
            return 0;
        }
        FramePointer frame = std::move(oldest.filtered.front());
        oldest.filtered.pop_front();
        ++consumed;
        toWorkers.notify_all();
        lock.unlock();
        int const result = consume(frame.get());
        frame.reset();
        lock.lock();
        if (result < 0) {
            return result;
        }
    }
}

int FilterThreads::IMPL::Drain(Consumer const& consume) {
    std::unique_lock lock(mutex);
    while (true) {
        if (int const result = ConsumeReady(lock, consume); result < 0) {
            return result;
        }
        if (std::all_of(workers.begin(), workers.end(),
                        [](Worker const& worker) { return worker.finished; })) {
            return 0;
        }
        toCaller.wait(lock);
    }
}

FilterThreads::FilterThreads(BuiltFilterGraph first, std::size_t copies, GraphBuilder build)
    : impl(std::make_unique<IMPL>()) {
    impl->workers.resize(std::max<std::size_t>(copies, 1));
    impl->workers.front().graph = std::move(first);
    impl->build = std::move(build);
    impl->Start();
}

FilterThreads::~FilterThreads() = default;

int FilterThreads::Send(AVFrame* frame, Consumer const& consume) {
    FramePointer queued(av_frame_alloc());
    if (!queued) {
        return AVERROR(ENOMEM);
    }
    av_frame_move_ref(queued.get(), frame);
    IMPL::Worker& target = impl->workers[impl->sent % impl->workers.size()];
    ++impl->sent;
    return impl->Queue(std::move(queued), target, consume);
}

int FilterThreads::Finish(Consumer const& consume) {
    for (IMPL::Worker& worker : impl->workers) {
        if (int const result = impl->Queue(nullptr, worker, consume); result < 0) {
            return result;
        }
    }
    return impl->Drain(consume);
}

} // namespace HEIC
