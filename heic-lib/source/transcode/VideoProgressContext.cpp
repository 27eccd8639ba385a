#include "transcode/VideoProgressContext.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace HEIC {

namespace {

constexpr std::int64_t reportInterval = 401;

} // namespace

std::int64_t VideoProgressClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int OnVideoProgress(void* userData, double fraction) {
    auto& context = *static_cast<VideoProgressContext*>(userData);
    std::int64_t const now = VideoProgressClock();
    // A stream without a declared length gives no usable fraction, and one that runs past its declared
    // length more than all of it: neither may move the file's progress outside 0 to 100.
    if (std::isfinite(fraction) && now - context.lastReportTime >= reportInterval) {
        double const clamped = std::clamp(fraction, 0.0, 1.0);
        auto const percent = static_cast<int>(clamped * 100.0);
        context.progress->ReportProgress((clamped - context.lastFraction) * 100.0,
                                         context.source.GetName() + " - Converting video file (" +
                                             std::to_string(percent) + "%)" + context.note);
        context.lastReportTime = now;
        context.lastFraction = clamped;
    }
    return IsVideoCancelled(userData);
}

int IsVideoCancelled(void* userData) {
    auto& context = *static_cast<VideoProgressContext*>(userData);
    if (context.progress->IsCancelled()) {
        context.stoppedByCancel = true;
        return 1;
    }
    return 0;
}

} // namespace HEIC
