#pragma once

#include <functional>
#include <string>

// Hands FFmpeg's log to heicconv while a batch runs, one whole line at a time, so that its messages can
// be printed above the progress bar instead of through it. The relay keeps the lines up to its own level,
// whatever FFmpeg's process-wide level is. FFmpeg's log is process-wide: one instance at a time; FFmpeg's
// own printing comes back when it is destroyed. The library makes what FFmpeg says about a file that
// file's notes either way.
class FFmpegLogRelay {
public:
    // Called on the thread that logs, with FFmpeg's level (AV_LOG_ERROR, AV_LOG_WARNING, ...) and the line
    // without its line break.
    using Sink = std::function<void(int level, std::string const& line)>;

    // mostDetailedLevel: the most detailed FFmpeg level handed on (AV_LOG_ERROR keeps errors only).
    FFmpegLogRelay(int mostDetailedLevel, Sink sink);
    FFmpegLogRelay(FFmpegLogRelay const&) = delete;
    FFmpegLogRelay& operator=(FFmpegLogRelay const&) = delete;
    ~FFmpegLogRelay();
};
