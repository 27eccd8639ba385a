#pragma once

#include <functional>
#include <string>

namespace HEIC {

// FFmpeg's log goes through the library: the warnings and errors that the demuxer, decoders and encoders of
// a file write about it become notes of that file (Converter::FileReport::notes). Every whole line, as
// FFmpeg prints it, also goes to the sink while one is set, up to the sink's level; without a sink FFmpeg
// prints it itself by its own level. FFmpeg's log is process-wide: one sink at a time. A program that sets
// FFmpeg's log callback itself replaces the library's, until it sets a sink.
using FFmpegLogSink = std::function<void(int level, std::string const& line)>;

// mostDetailedLevel: the most detailed FFmpeg level handed on (AV_LOG_ERROR keeps errors only), whatever
// FFmpeg's process-wide level is. The sink is called on the thread that logs.
void SetFFmpegLogSink(int mostDetailedLevel, FFmpegLogSink sink);

// Hands FFmpeg's lines back to FFmpeg's own printing.
void ClearFFmpegLogSink();

} // namespace HEIC
