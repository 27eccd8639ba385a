#pragma once

// The library's side of FFmpeg's log: which of its lines are notes of the file they are about.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <optional>
#include <string>

namespace HEIC {

// Makes the warnings of this decoder or encoder context, from whichever thread FFmpeg writes them (its
// frame and slice threads log through copies of the context), notes of the file this thread works on.
// The demuxer of a file needs no such call: it logs on the file's own thread.
void WatchForNotes(AVCodecContext* context);

// The note a line of FFmpeg's (its message without the prefix) makes, said by the role of the context
// that wrote it ("demuxer", "decoder", "encoder"); nothing for what says nothing to a user.
std::optional<std::string> FFmpegNote(char const* role, int level, std::string message);

} // namespace HEIC
