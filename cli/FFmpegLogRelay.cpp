/*
 * Sets and clears the library's log sink, with an atomic flag that turns a second relay away.
 */
#include "FFmpegLogRelay.hpp"

#include "HEIC/FFmpegLog.hpp"

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<bool> relaying = false;

} // namespace

FFmpegLogRelay::FFmpegLogRelay(int mostDetailedLevel, Sink sink) {
    if (relaying.exchange(true)) {
        throw std::logic_error("Only one FFmpegLogRelay may exist at a time");
    }
    HEIC::SetFFmpegLogSink(mostDetailedLevel, std::move(sink));
}

FFmpegLogRelay::~FFmpegLogRelay() {
    // The sink goes first: were the flag cleared earlier, a new relay could set its sink and lose
    // it here.
    HEIC::ClearFFmpegLogSink();
    relaying = false;
}
