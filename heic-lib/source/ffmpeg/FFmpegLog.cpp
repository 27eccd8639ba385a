#include "HEIC/FFmpegLog.hpp"
#include "ffmpeg/FFmpegLog.hpp"

#include "common/FileNotes.hpp"

extern "C" {
// Only for the layout of a demuxer's context: libavformat itself is loaded when a conversion needs it.
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace HEIC {

namespace {

std::mutex sinkMutex;
FFmpegLogSink sink;
int sinkLevel = AV_LOG_QUIET;

// FFmpeg may build one line from several calls; each thread collects its own, as printed for the sink
// and as the bare message for the notes.
thread_local std::string printedLine;
thread_local int printPrefix = 1;
thread_local std::string messageLine;

// Lines that say nothing to the user about the file: libavcodec's advice on the thread count that the
// library itself chose for the encoder.
constexpr std::array<std::string_view, 1> noise = {"Application has requested"};

// Notes of one kind for a file are kept once: a damaged stream repeats the same complaint for frame after
// frame, with only the numbers changing. Only the files converting lately are remembered.
std::mutex kindsMutex;
std::map<std::uint64_t, std::set<std::string>> kindsByFile;
constexpr std::size_t filesRemembered = 64;

bool FirstOfItsKind(std::uint64_t collector, std::string const& note) {
    std::string kind;
    for (char const character : note) {
        if (!std::isdigit(static_cast<unsigned char>(character))) {
            kind += character;
        } else if (kind.empty() || kind.back() != '#') {
            kind += '#';
        }
    }
    std::lock_guard const lock(kindsMutex);
    auto [entry, added] = kindsByFile.try_emplace(collector);
    if (added && kindsByFile.size() > filesRemembered) {
        kindsByFile.erase(kindsByFile.begin());
    }
    return entry->second.insert(kind).second;
}

// Which file's notes a context's lines go to, and what the context is to that file. Only the file's own
// demuxer, decoders and encoders speak about it: a muxer writes the output (whose failures the file's reason
// already says), and swscale, the filters and the I/O layer are the library's own plumbing.
struct Source {
    char const* role = nullptr;
    std::uint64_t collector = 0;
};

Source SourceOf(void* context) {
    AVClass const* const type = context ? *static_cast<AVClass const* const*>(context) : nullptr;
    if (!type || !type->class_name) {
        return {};
    }
    std::string_view const name = type->class_name;
    if (name == "AVCodecContext") {
        auto const* codec = static_cast<AVCodecContext const*>(context);
        auto const watched = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(codec->opaque));
        return {codec->codec && av_codec_is_encoder(codec->codec) ? "encoder" : "decoder",
                watched != 0 ? watched : FileNotes::CurrentNumber()};
    }
    if (name == "AVFormatContext" && static_cast<AVFormatContext const*>(context)->iformat) {
        return {"demuxer", FileNotes::CurrentNumber()};
    }
    return {};
}

void HandToSink(void* context, int level, char const* format, va_list arguments) {
    std::lock_guard const lock(sinkMutex);
    if (!sink) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    if (level > sinkLevel) {
        return;
    }
    char piece[1024];
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix);
    printedLine += piece;
    if (!printedLine.empty() && printedLine.back() == '\n') {
        printedLine.pop_back();
        sink(level, printedLine);
        printedLine.clear();
    }
}

void CollectNote(void* context, int level, char const* format, va_list arguments) {
    char piece[1024];
    std::vsnprintf(piece, sizeof piece, format, arguments);
    messageLine += piece;
    if (messageLine.empty() || messageLine.back() != '\n') {
        return;
    }
    std::string const message = std::move(messageLine);
    messageLine.clear();
    Source const source = SourceOf(context);
    if (!source.role || source.collector == 0) {
        return;
    }
    std::optional<std::string> const note = FFmpegNote(source.role, level, message);
    if (note && FirstOfItsKind(source.collector, *note)) {
        FileNotes::AddTo(source.collector, *note);
    }
}

extern "C" void LogLine(void* context, int level, char const* format, va_list arguments) {
    va_list forNotes;
    va_copy(forNotes, arguments);
    HandToSink(context, level, format, arguments);
    if (level <= AV_LOG_WARNING) {
        CollectNote(context, level, format, forNotes);
    }
    va_end(forNotes);
}

// The library's callback is FFmpeg's from the start, before the program runs: a program that sets one of
// its own later keeps it (and its files' notes lack what FFmpeg says), until it sets a sink here.
[[maybe_unused]] bool const installed = (av_log_set_callback(LogLine), true);

} // namespace

void WatchForNotes(AVCodecContext* context) {
    context->opaque = reinterpret_cast<void*>(static_cast<std::uintptr_t>(FileNotes::CurrentNumber()));
}

std::optional<std::string> FFmpegNote(char const* role, int level, std::string message) {
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.pop_back();
    }
    message.erase(0, message.find_first_not_of(" \t"));
    if (level > AV_LOG_WARNING || message.empty()) {
        return std::nullopt;
    }
    for (std::string_view const fragment : noise) {
        if (message.find(fragment) != std::string::npos) {
            return std::nullopt;
        }
    }
    return std::string("FFmpeg's ") + role + ": " + message;
}

void SetFFmpegLogSink(int mostDetailedLevel, FFmpegLogSink newSink) {
    av_log_set_callback(LogLine);
    std::lock_guard const lock(sinkMutex);
    sink = std::move(newSink);
    sinkLevel = mostDetailedLevel;
}

void ClearFFmpegLogSink() {
    std::lock_guard const lock(sinkMutex);
    sink = nullptr;
    sinkLevel = AV_LOG_QUIET;
}

} // namespace HEIC
