#pragma once

#include "HEIC/Path.hpp"
#include "common/ProgressSink.hpp"

#include <cstdint>
#include <string>

namespace HEIC {

// What the transcoding engine hands back to OnVideoProgress for one video.
struct VideoProgressContext {
    ProgressSink* progress = nullptr;
    Path source;
    // Wall-clock milliseconds of the last report.
    std::int64_t lastReportTime = 0;
    // The fraction of the video reported last, from 0 to 1.
    double lastFraction = 0.0;
    // Set once the engine was told to stop because the user cancelled.
    bool stoppedByCancel = false;
    // Appended to every progress text (ProgressTexts::hdrConversionNote for an HDR video).
    std::string note;
};

// The engine's progress callback: reports at most every 401 milliseconds and returns non-zero to make
// the engine stop once the batch is cancelled. userData is a VideoProgressContext.
int OnVideoProgress(void* userData, double fraction);

// The engine's cancel check: non-zero once the batch is cancelled, which it notes in the context as
// OnVideoProgress does. userData is a VideoProgressContext.
int IsVideoCancelled(void* userData);

// Milliseconds of the system clock, as OnVideoProgress measures them.
std::int64_t VideoProgressClock();

} // namespace HEIC
