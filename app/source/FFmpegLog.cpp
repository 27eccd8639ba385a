/*
 * Sets FFmpeg's process-wide log level to quiet, once however many threads ask.
 */
#include "FFmpegLog.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

void FFmpegLog::silence() {
    static std::once_flag silenced;
    std::call_once(silenced, [] { av_log_set_level(AV_LOG_QUIET); });
}
