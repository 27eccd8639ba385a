#include "FFmpegLogRelay.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <stdexcept>

namespace {

FFmpegLogRelay::Sink relaySink;
int relayLevel = AV_LOG_QUIET;

// FFmpeg may build one line from several calls; each thread collects its own.
thread_local std::string pendingLine;
thread_local int printPrefix = 1;

extern "C" void RelayLine(void* context, int level, char const* format, va_list arguments) {
    if (level > relayLevel) {
        return;
    }
    char piece[1024];
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix);
    pendingLine += piece;
    if (!pendingLine.empty() && pendingLine.back() == '\n') {
        pendingLine.pop_back();
        relaySink(level, pendingLine);
        pendingLine.clear();
    }
}

} // namespace

FFmpegLogRelay::FFmpegLogRelay(int mostDetailedLevel, Sink sink) {
    if (relaySink) {
        throw std::logic_error("Only one FFmpegLogRelay may exist at a time");
    }
    relaySink = std::move(sink);
    relayLevel = mostDetailedLevel;
    av_log_set_callback(RelayLine);
}

FFmpegLogRelay::~FFmpegLogRelay() {
    av_log_set_callback(av_log_default_callback);
    relaySink = nullptr;
}
