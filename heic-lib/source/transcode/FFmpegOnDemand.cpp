// libavformat and libavfilter are loaded when a conversion first calls into them, not when the program
// starts: converting a photo needs neither, and the two bring in about 70 more shared libraries (30 ms of
// start-up and 22 MiB resident on Debian's FFmpeg). Each function the converter calls is defined here under
// its FFmpeg name, with the declaration of FFmpeg's header (the compiler checks the two agree), and passes
// the call on to the library's own function.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace {

// Forwards calls by name to two shared libraries that are opened at run time. The first call of a
// forwarding function asks FormatLibrary or FilterLibrary for its handle, which opens the library
// if nothing has yet, then FindFunction looks up the symbol, and the pointer is kept in a static
// of that function. Later calls go straight through the pointer, with no lookup. A library or
// symbol that is not found leaves the forwarding function as std::runtime_error, not as a negative
// FFmpeg result, so a caller that only checks return codes does not see it.
void* OpenLibrary(char const* name) {
    // RTLD_NOW resolves the library's undefined function symbols before dlopen returns, so a
    // dependency that does not fit fails here rather than in the middle of a conversion.
    // RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded later; they are reached
    // through this handle.
    void* const library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror gives the text of the latest dl failure and clears it, so no other dl call may
        // come between the failed dlopen and this line.
        throw std::runtime_error(std::string("Cannot load ") + name + ": " + dlerror());
    }
    return library;
}

// The handle is never closed: the function pointers kept by the forwarding functions point into
// the library and must stay valid until the program ends.
void* FormatLibrary() {
    // The initialisation of a local static runs once even when several threads arrive together;
    // the others wait for it. If OpenLibrary throws, the static stays uninitialised and the next
    // call tries again. The name carries the major version of the headers compiled against, so
    // that structures and signatures match the library: a major of N gives libavformat.so.N.
    static void* const library = OpenLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
    return library;
}

// Kept apart from FormatLibrary so that a call to one library's functions does not itself open the
// other; the handle is opened once and kept in the same way.
void* FilterLibrary() {
    static void* const library = OpenLibrary("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
    return library;
}

// Function cannot be deduced from the arguments, so the caller names it; HEIC_ON_DEMAND passes the
// pointer type of the very function it defines.
template <typename Function> Function FindFunction(void* library, char const* name) {
    // The search starts from the library's own handle and covers it and its dependencies. A search
    // of the whole program could find the function of the same name defined here, which would then
    // call itself without end.
    void* const function = dlsym(library, name);
    if (!function) {
        throw std::runtime_error(std::string("Cannot find ") + name + " in FFmpeg: " + dlerror());
    }
    // dlsym knows names but no types, so nothing checks this cast at run time; it is right only as
    // far as the declaration in the headers describes the loaded library.
    return reinterpret_cast<Function>(function);
}

} // namespace

// Defines FFmpeg function `name` of `library` (FormatLibrary or FilterLibrary).
#define HEIC_ON_DEMAND(library, result, name, parameters, arguments)                                         \
    extern "C" result name parameters {                                                                      \
        static auto const function = FindFunction<decltype(&name)>(library(), #name);                        \
        return function arguments;                                                                           \
    }

// The parameter and argument lists are each wrapped in parentheses, which keeps their commas from
// splitting the macro's arguments and lets them be pasted as they stand after the name and after
// the pointer. Here (void) becomes the parameter list and () the call. The arguments must repeat
// the parameters in the same order: two of the same type swapped would still compile. For
// functions returning void, the macro's return of a void call is valid C++.
HEIC_ON_DEMAND(FormatLibrary, unsigned, avformat_version, (void), ())
HEIC_ON_DEMAND(FormatLibrary, enum AVCodecID, av_codec_get_id,
               (const struct AVCodecTag* const* tags, unsigned int tag), (tags, tag))
HEIC_ON_DEMAND(FormatLibrary, int, av_codec_get_tag2,
               (const struct AVCodecTag* const* tags, enum AVCodecID id, unsigned int* tag), (tags, id, tag))
HEIC_ON_DEMAND(FormatLibrary, void, av_dump_format,
               (AVFormatContext * ic, int index, const char* url, int output), (ic, index, url, output))
HEIC_ON_DEMAND(FormatLibrary, int, av_find_best_stream,
               (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
                int flags),
               (ic, type, wanted, related, decoder, flags))
HEIC_ON_DEMAND(FormatLibrary, const AVInputFormat*, av_find_input_format, (const char* name), (name))
HEIC_ON_DEMAND(FormatLibrary, enum AVCodecID, av_guess_codec,
               (const AVOutputFormat* format, const char* name, const char* filename, const char* mime,
                enum AVMediaType type),
               (format, name, filename, mime, type))
HEIC_ON_DEMAND(FormatLibrary, AVRational, av_guess_frame_rate,
               (AVFormatContext * ctx, AVStream* stream, AVFrame* frame), (ctx, stream, frame))
HEIC_ON_DEMAND(FormatLibrary, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* packet),
               (s, packet))
HEIC_ON_DEMAND(FormatLibrary, int, av_read_frame, (AVFormatContext * s, AVPacket* packet), (s, packet))
HEIC_ON_DEMAND(FormatLibrary, uint8_t*, av_stream_get_side_data,
               (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
HEIC_ON_DEMAND(FormatLibrary, uint8_t*, av_stream_new_side_data,
               (AVStream * stream, enum AVPacketSideDataType type, size_t size), (stream, type, size))
HEIC_ON_DEMAND(FormatLibrary, int, av_write_trailer, (AVFormatContext * s), (s))
HEIC_ON_DEMAND(FormatLibrary, int, avformat_alloc_output_context2,
               (AVFormatContext * *ctx, const AVOutputFormat* format, const char* name, const char* filename),
               (ctx, format, name, filename))
HEIC_ON_DEMAND(FormatLibrary, void, avformat_close_input, (AVFormatContext * *s), (s))
HEIC_ON_DEMAND(FormatLibrary, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
               (ic, options))
HEIC_ON_DEMAND(FormatLibrary, void, avformat_free_context, (AVFormatContext * s), (s))
HEIC_ON_DEMAND(FormatLibrary, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
HEIC_ON_DEMAND(FormatLibrary, int, avformat_open_input,
               (AVFormatContext * *s, const char* url, const AVInputFormat* format, AVDictionary** options),
               (s, url, format, options))
HEIC_ON_DEMAND(FormatLibrary, int, avformat_query_codec,
               (const AVOutputFormat* format, enum AVCodecID id, int compliance), (format, id, compliance))
HEIC_ON_DEMAND(FormatLibrary, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options),
               (s, options))
HEIC_ON_DEMAND(FormatLibrary, int, avio_closep, (AVIOContext * *s), (s))
HEIC_ON_DEMAND(FormatLibrary, int, avio_open, (AVIOContext * *s, const char* url, int flags), (s, url, flags))

HEIC_ON_DEMAND(FilterLibrary, unsigned, avfilter_version, (void), ())
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersink_get_frame, (AVFilterContext * ctx, AVFrame* frame),
               (ctx, frame))
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersink_get_format, (const AVFilterContext* ctx), (ctx))
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersink_get_h, (const AVFilterContext* ctx), (ctx))
HEIC_ON_DEMAND(FilterLibrary, AVRational, av_buffersink_get_sample_aspect_ratio, (const AVFilterContext* ctx),
               (ctx))
HEIC_ON_DEMAND(FilterLibrary, AVRational, av_buffersink_get_time_base, (const AVFilterContext* ctx), (ctx))
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersink_get_w, (const AVFilterContext* ctx), (ctx))
HEIC_ON_DEMAND(FilterLibrary, void, av_buffersink_set_frame_size, (AVFilterContext * ctx, unsigned size),
               (ctx, size))
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersrc_add_frame_flags,
               (AVFilterContext * ctx, AVFrame* frame, int flags), (ctx, frame, flags))
HEIC_ON_DEMAND(FilterLibrary, AVBufferSrcParameters*, av_buffersrc_parameters_alloc, (void), ())
HEIC_ON_DEMAND(FilterLibrary, int, av_buffersrc_parameters_set,
               (AVFilterContext * ctx, AVBufferSrcParameters* param), (ctx, param))
HEIC_ON_DEMAND(FilterLibrary, const AVFilter*, avfilter_get_by_name, (const char* name), (name))
HEIC_ON_DEMAND(FilterLibrary, AVFilterGraph*, avfilter_graph_alloc, (void), ())
HEIC_ON_DEMAND(FilterLibrary, int, avfilter_graph_config, (AVFilterGraph * graph, void* log), (graph, log))
HEIC_ON_DEMAND(FilterLibrary, int, avfilter_graph_create_filter,
               (AVFilterContext * *ctx, const AVFilter* filter, const char* name, const char* args,
                void* opaque, AVFilterGraph* graph),
               (ctx, filter, name, args, opaque, graph))
HEIC_ON_DEMAND(FilterLibrary, void, avfilter_graph_free, (AVFilterGraph * *graph), (graph))
HEIC_ON_DEMAND(FilterLibrary, AVFilterContext*, avfilter_graph_get_filter,
               (AVFilterGraph * graph, const char* name), (graph, name))
HEIC_ON_DEMAND(FilterLibrary, int, avfilter_graph_parse_ptr,
               (AVFilterGraph * graph, const char* filters, AVFilterInOut** inputs, AVFilterInOut** outputs,
                void* log),
               (graph, filters, inputs, outputs, log))
HEIC_ON_DEMAND(FilterLibrary, AVFilterInOut*, avfilter_inout_alloc, (void), ())
HEIC_ON_DEMAND(FilterLibrary, void, avfilter_inout_free, (AVFilterInOut * *inout), (inout))
