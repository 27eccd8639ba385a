#include "imageoutput/ParallelDeflate.hpp"

#include "common/CoreBudget.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace HEIC {

namespace {

// How far back deflate looks: the most of the band before that primes a band.
constexpr std::size_t windowBytes = 32768;
constexpr int rawWindowBits = -15;
constexpr int defaultMemoryLevel = 8;
// Every band's output keeps room for the zlib header in front (the first band's) and the Adler-32 after it
// (the last band's), so that each band reaches the sink in one piece.
constexpr std::size_t headerBytes = 2;
constexpr std::size_t trailerBytes = 4;
// deflateBound holds for Z_FINISH; a sync flush adds an empty stored block of a few bytes.
constexpr std::size_t flushBytes = 16;

struct Band {
    std::vector<std::uint8_t> input;
    // The bytes right before the band, which its deflate may refer back to.
    std::vector<std::uint8_t> dictionary;
    bool last = false;
    // The band's deflate data, outputSize bytes from headerBytes on.
    std::vector<std::uint8_t> output;
    std::size_t outputSize = 0;
    uLong adler = 0;
    std::exception_ptr failure;
    bool done = false;
};

// A raw deflate stream, reset for every band it deflates, so that each thread allocates zlib's state once.
class RawDeflater {
public:
    RawDeflater(int level, int strategy);
    RawDeflater(RawDeflater const&) = delete;
    RawDeflater& operator=(RawDeflater const&) = delete;
    ~RawDeflater() { deflateEnd(&stream); }

    void Deflate(Band& band);

private:
    z_stream stream{};
};

RawDeflater::RawDeflater(int level, int strategy) {
    if (deflateInit2(&stream, level, Z_DEFLATED, rawWindowBits, defaultMemoryLevel, strategy) != Z_OK) {
        throw std::runtime_error("Cannot set up the deflate stream");
    }
}

void RawDeflater::Deflate(Band& band) {
    if (deflateReset(&stream) != Z_OK ||
        (!band.dictionary.empty() &&
         deflateSetDictionary(&stream, band.dictionary.data(), static_cast<uInt>(band.dictionary.size())) !=
             Z_OK)) {
        throw std::runtime_error("Cannot deflate a band of the stream");
    }
    std::size_t const room = deflateBound(&stream, static_cast<uLong>(band.input.size())) + flushBytes;
    // A kept buffer grows only for a band larger than any before it, and is written over, never cleared.
    band.output.resize(std::max(band.output.size(), headerBytes + room + trailerBytes));
    stream.next_in = band.input.data();
    stream.avail_in = static_cast<uInt>(band.input.size());
    stream.next_out = band.output.data() + headerBytes;
    stream.avail_out = static_cast<uInt>(room);
    int const result = deflate(&stream, band.last ? Z_FINISH : Z_SYNC_FLUSH);
    // A flush is complete when it leaves room over.
    bool const complete =
        band.last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
    if (!complete) {
        throw std::runtime_error("Cannot deflate a band of the stream");
    }
    band.outputSize = room - stream.avail_out;
    band.adler = adler32(adler32(0, nullptr, 0), band.input.data(), static_cast<uInt>(band.input.size()));
}

// The two bytes zlib puts in front of a stream: deflate with a 32 KiB window, the class of the level as zlib
// gives it, no dictionary, and the check bits.
std::array<std::uint8_t, headerBytes> ZlibHeader(int level, int strategy) {
    int const effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    unsigned const levelClass = strategy >= Z_HUFFMAN_ONLY || effective < 2 ? 0
                                : effective < 6                             ? 1
                                : effective == 6                            ? 2
                                                                            : 3;
    unsigned header = 0x78u << 8 | levelClass << 6;
    header += 31 - header % 31;
    return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

} // namespace

struct ParallelDeflate::IMPL {
    int const level, strategy;
    ByteSink const sink;
    CoreBudget::Claim const core;
    CoreBudget::Loan const cores;

    // The calling thread's: the bands handed over and not yet written, in the stream's order, the buffers
    // of those written, the band being filled, the last bytes of the band before it, and what is written.
    std::deque<std::unique_ptr<Band>> inFlight;
    std::vector<std::unique_ptr<Band>> spare;
    std::unique_ptr<Band> filling;
    std::vector<std::uint8_t> window;
    std::optional<RawDeflater> ownDeflater;
    uLong adler = adler32(0, nullptr, 0);
    bool started = false;
    bool sinkFailed = false;

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<Band*> waiting;
    bool closed = false;
    // Last, so that they have ended before what they use goes.
    std::vector<std::jthread> helpers;

    IMPL(int level, int strategy, std::size_t wanted, ByteSink sink);
    IMPL(IMPL const&) = delete;
    IMPL& operator=(IMPL const&) = delete;
    ~IMPL();

    // Bands handed over and not yet written before AddBand waits: one for every helper and one more, so that
    // the helpers stay busy while the caller makes the next band (twice as many cost a quarter more fresh
    // pages and gained nothing); none without helpers, where the caller deflates each band at once.
    std::size_t InFlightLimit() const { return helpers.empty() ? 0 : helpers.size() + 1; }

    void Help();
    Band* NextWaiting();
    void Deflate(Band& band, std::optional<RawDeflater>& deflater);
    void Settle(std::size_t limit);
    void Write(Band& band);
};

ParallelDeflate::IMPL::IMPL(int level, int strategy, std::size_t wanted, ByteSink sink)
    : level(level), strategy(strategy), sink(std::move(sink)), cores(wanted > 1 ? wanted - 1 : 0) {
    try {
        for (std::size_t i = 0; i < cores.GetCount(); ++i) {
            helpers.emplace_back([this] { Help(); });
        }
    } catch (std::system_error const&) {
        // No thread to be had: the ones running and the calling one do the rest.
    }
}

ParallelDeflate::IMPL::~IMPL() {
    {
        std::lock_guard const lock(mutex);
        closed = true;
    }
    work.notify_all();
    helpers.clear();
}

void ParallelDeflate::IMPL::Help() {
    std::optional<RawDeflater> deflater;
    while (Band* band = NextWaiting()) {
        Deflate(*band, deflater);
    }
}

Band* ParallelDeflate::IMPL::NextWaiting() {
    std::unique_lock lock(mutex);
    work.wait(lock, [this] { return closed || !waiting.empty(); });
    if (closed) {
        return nullptr;
    }
    Band* const band = waiting.front();
    waiting.pop_front();
    return band;
}

// A failure stays with the band, for the calling thread to raise when the band's turn to be written comes.
void ParallelDeflate::IMPL::Deflate(Band& band, std::optional<RawDeflater>& deflater) {
    try {
        if (!deflater) {
            deflater.emplace(level, strategy);
        }
        deflater->Deflate(band);
    } catch (...) {
        band.failure = std::current_exception();
    }
    {
        std::lock_guard const lock(mutex);
        band.done = true;
    }
    finished.notify_one();
}

// Writes the bands that are done, in order, until no more than limit are in flight; while more are, the
// calling thread deflates a waiting band itself or waits for one to be done.
void ParallelDeflate::IMPL::Settle(std::size_t limit) {
    std::unique_lock lock(mutex);
    while (!inFlight.empty()) {
        if (inFlight.front()->done) {
            lock.unlock();
            Write(*inFlight.front());
            spare.push_back(std::move(inFlight.front()));
            inFlight.pop_front();
            lock.lock();
        } else if (inFlight.size() <= limit) {
            return;
        } else if (!waiting.empty()) {
            Band* const band = waiting.front();
            waiting.pop_front();
            lock.unlock();
            Deflate(*band, ownDeflater);
            lock.lock();
        } else {
            finished.wait(lock);
        }
    }
}

void ParallelDeflate::IMPL::Write(Band& band) {
    if (band.failure) {
        std::rethrow_exception(band.failure);
    }
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.input.size()));
    std::uint8_t* begin = band.output.data() + headerBytes;
    std::uint8_t* end = begin + band.outputSize;
    if (!started) {
        std::array<std::uint8_t, headerBytes> const header = ZlibHeader(level, strategy);
        begin = band.output.data();
        std::copy(header.begin(), header.end(), begin);
        started = true;
    }
    if (band.last) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            *end++ = static_cast<std::uint8_t>(adler >> shift);
        }
    }
    sinkFailed = sinkFailed || !sink({begin, end});
}

ParallelDeflate::ParallelDeflate(int level, int strategy, std::size_t wanted, ByteSink sink)
    : impl(std::make_unique<IMPL>(level, strategy, wanted, std::move(sink))) {}

ParallelDeflate::~ParallelDeflate() = default;

std::size_t ParallelDeflate::GetThreads() const {
    return 1 + impl->helpers.size();
}

std::span<std::uint8_t> ParallelDeflate::NextBand(std::size_t bytes) {
    if (!impl->filling) {
        if (impl->spare.empty()) {
            impl->filling = std::make_unique<Band>();
        } else {
            impl->filling = std::move(impl->spare.back());
            impl->spare.pop_back();
        }
    }
    impl->filling->input.resize(bytes);
    return impl->filling->input;
}

bool ParallelDeflate::AddBand(bool last) {
    if (!impl->filling) {
        throw std::runtime_error("No band to deflate");
    }
    Band& band = *impl->filling;
    band.last = last;
    band.done = false;
    band.failure = nullptr;
    band.dictionary.assign(impl->window.begin(), impl->window.end());
    // The band's own last bytes (all of them when it is shorter than the window) prime the next: any bytes
    // right before a band are a dictionary it may refer back to.
    std::size_t const kept = std::min(windowBytes, band.input.size());
    impl->window.assign(band.input.end() - static_cast<std::ptrdiff_t>(kept), band.input.end());
    impl->inFlight.push_back(std::move(impl->filling));
    {
        std::lock_guard const lock(impl->mutex);
        impl->waiting.push_back(&band);
    }
    impl->work.notify_one();
    impl->Settle(last ? 0 : impl->InFlightLimit());
    return !impl->sinkFailed;
}

} // namespace HEIC
