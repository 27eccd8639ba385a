#include "transcode/TranscodeState.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace HEIC {

namespace {

// The source describes the decoded frame itself: its size and pixel format are what the decoder really
// produced, which need not be what the stream parameters promised. Its times count in the encoder's time
// base, into which the frame's packet was rescaled.
std::string VideoSourceArguments(int width, int height, int format, AVRational aspect, AVRational timeBase) {
    std::array<char, 512> arguments{};
    std::snprintf(arguments.data(), arguments.size(),
                  "video_size=%dx%d:pix_fmt=%d:pixel_aspect=%d/%d:time_base=%d/%d", width, height, format,
                  aspect.num, std::max(aspect.den, 1), timeBase.num, timeBase.den);
    return arguments.data();
}

std::string VideoSourceArguments(AVFrame const* frame, AVCodecContext const* encoder) {
    return VideoSourceArguments(frame->width, frame->height, frame->format, frame->sample_aspect_ratio,
                                encoder->time_base);
}

// The frames the graph gives, in the given format, as the source of the graph after it.
std::string VideoSourceArguments(AVFilterContext const* sink, int format) {
    return VideoSourceArguments(av_buffersink_get_w(sink), av_buffersink_get_h(sink), format,
                                av_buffersink_get_sample_aspect_ratio(sink),
                                av_buffersink_get_time_base(sink));
}

std::string AudioSourceArguments(AVFrame const* frame, AVCodecContext const* encoder) {
    std::array<char, 512> arguments{};
    std::snprintf(
        arguments.data(), arguments.size(), "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channels=%d",
        encoder->time_base.num, encoder->time_base.den, frame->sample_rate,
        av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), frame->ch_layout.nb_channels);
    // A channel count alone leaves the layout unknown, which the graph cannot negotiate.
    std::array<char, 128> layout{};
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_describe(&frame->ch_layout, layout.data(), layout.size()) > 0) {
        return std::string(arguments.data()) + ":channel_layout=" + layout.data();
    }
    return arguments.data();
}

// What a graph is built from, taken on the calling thread from the stream's first frame and its encoder,
// so that copies of the graph can be built on other threads while the encoder goes on.
struct GraphSettings {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string sourceArguments;
    std::string description;
    // An HDR rendering's tone mapping, the HLG display light before it, its coding as SDR when the library
    // does it, and the chain after it, which a graph of its own runs.
    std::shared_ptr<ToneMapping const> toneMapping;
    std::shared_ptr<HlgDisplayLight const> displayLight;
    std::shared_ptr<SdrSignalCoding const> signalCoding;
    std::string descriptionAfter;
    int threads = -1;
    // The sink's only formats: the encoder's (for a video graph with a graph after it, any).
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    // The samples of every audio frame for an encoder that takes frames of one size only, else 0.
    int frameSize = 0;
    // A hardware frame, whose frames context the source is told of; borrowed, so only for a graph built
    // at once.
    AVFrame const* hardwareFrame = nullptr;
};

// The caller's filter (scaling) first, so that an HDR rendering works on the pixels that are kept, then
// the rendering, then the upright rotation, which after the tone mapping turns the SDR pixels.
void DescribeVideoFilters(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                          TranscodeState const& state, GraphSettings& settings) {
    char const* sizeFilter = VideoStreamSettings(index, options).filter;
    std::string description = sizeFilter ? sizeFilter : "";
    std::string after;
    auto const append = [](std::string& chain, std::string const& filter) {
        chain += chain.empty() ? filter : "," + filter;
    };
    if (state.streams[index].rendersHdrAsSdr) {
        SdrRendering rendering = HdrRendering(frame, index, state);
        append(description, rendering.toLight);
        settings.toneMapping = std::move(rendering.toneMapping);
        settings.displayLight = std::move(rendering.displayLight);
        settings.signalCoding = HdrSignalCoding(frame, index, state);
        if (!settings.signalCoding) {
            after = std::move(rendering.toSignal);
        }
    }
    if (state.rotationFilter) {
        append(settings.toneMapping ? after : description, state.rotationFilter);
    }
    settings.description = description.empty() ? "null" : description;
    settings.descriptionAfter = std::move(after);
}

GraphSettings SettingsFor(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                          TranscodeState const& state) {
    AVCodecContext const* encoder = state.streams[index].encoder.get();
    GraphSettings settings;
    settings.type = encoder->codec_type;
    settings.threads = options.filterThreads;
    if (settings.type == AVMEDIA_TYPE_VIDEO) {
        settings.sourceArguments = VideoSourceArguments(frame, encoder);
        DescribeVideoFilters(frame, index, options, state, settings);
        settings.pixelFormat = encoder->pix_fmt;
        settings.hardwareFrame = frame->hw_frames_ctx ? frame : nullptr;
        return settings;
    }
    settings.sourceArguments = AudioSourceArguments(frame, encoder);
    settings.description = options.audioFilter ? options.audioFilter : "anull";
    settings.sampleFormat = encoder->sample_fmt;
    settings.sampleRate = encoder->sample_rate;
    if (encoder->frame_size > 0 && !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        settings.frameSize = encoder->frame_size;
    }
    return settings;
}

struct Endpoints {
    char const* sourceName;
    char const* sinkName;
    char const* sourceFailure;
    char const* sinkFailure;
};

int CreateEndpoints(GraphSettings const& settings, BuiltFilterGraph& built) {
    bool const video = settings.type == AVMEDIA_TYPE_VIDEO;
    Endpoints const names = video ? Endpoints{"buffer", "buffersink", "Cannot create buffer source\n",
                                              "Cannot create buffer sink\n"}
                                  : Endpoints{"abuffer", "abuffersink", "Cannot create audio buffer source\n",
                                              "Cannot create audio buffer sink\n"};
    AVFilter const* source = avfilter_get_by_name(names.sourceName);
    AVFilter const* sink = avfilter_get_by_name(names.sinkName);
    if (!source || !sink) {
        av_log(nullptr, AV_LOG_ERROR, "filtering source or sink element not found\n");
        return AVERROR_UNKNOWN;
    }
    if (int const result = avfilter_graph_create_filter(
            &built.source, source, "in", settings.sourceArguments.c_str(), nullptr, built.graph.get());
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s", names.sourceFailure);
        return result;
    }
    if (settings.hardwareFrame) {
        AVMemoryPointer<AVBufferSrcParameters> parameters(av_buffersrc_parameters_alloc());
        if (!parameters) {
            return AVERROR(ENOMEM);
        }
        parameters->format = settings.hardwareFrame->format;
        parameters->hw_frames_ctx = settings.hardwareFrame->hw_frames_ctx;
        if (int const result = av_buffersrc_parameters_set(built.source, parameters.get()); result < 0) {
            return result;
        }
    }
    if (int const result =
            avfilter_graph_create_filter(&built.sink, sink, "out", nullptr, nullptr, built.graph.get());
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s", names.sinkFailure);
        return result;
    }
    return 0;
}

int RestrictSinkToEncoder(AVFilterContext* sink, GraphSettings const& settings) {
    if (settings.type == AVMEDIA_TYPE_VIDEO) {
        if (settings.pixelFormat == AV_PIX_FMT_NONE) {
            return 0;
        }
        if (int const result =
                av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<uint8_t const*>(&settings.pixelFormat),
                               sizeof(settings.pixelFormat), AV_OPT_SEARCH_CHILDREN);
            result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Cannot set output pixel format\n");
            return result;
        }
        return 0;
    }
    if (int const result =
            av_opt_set_bin(sink, "sample_fmts", reinterpret_cast<uint8_t const*>(&settings.sampleFormat),
                           sizeof(settings.sampleFormat), AV_OPT_SEARCH_CHILDREN);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample format\n");
        return result;
    }
    if (int const result =
            av_opt_set_bin(sink, "sample_rates", reinterpret_cast<uint8_t const*>(&settings.sampleRate),
                           sizeof(settings.sampleRate), AV_OPT_SEARCH_CHILDREN);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample rate\n");
        return result;
    }
    return 0;
}

int ParseDescription(std::string const& description, BuiltFilterGraph const& built) {
    FilterInOutPointer outputs(avfilter_inout_alloc());
    FilterInOutPointer inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) {
        return AVERROR(ENOMEM);
    }
    // The source's open output is named "in" and the sink's open input "out", as the description expects.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = built.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = built.sink;
    if (!outputs->name || !inputs->name) {
        return AVERROR(ENOMEM);
    }
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    int const result =
        avfilter_graph_parse_ptr(built.graph.get(), description.c_str(), &openInputs, &openOutputs, nullptr);
    FilterInOutPointer remainingInputs(openInputs);
    FilterInOutPointer remainingOutputs(openOutputs);
    return result < 0 ? result : avfilter_graph_config(built.graph.get(), nullptr);
}

int BuildFilterGraph(GraphSettings const& settings, BuiltFilterGraph& built);

// The graph up to the tone mapping gives its frames in whatever format the rendering ends with; the graph
// after it, built once the first is configured and so knows what it gives, ends in the encoder's.
int BuildRenderingGraphs(GraphSettings const& settings, BuiltFilterGraph& built) {
    GraphSettings before = settings;
    before.toneMapping.reset();
    before.pixelFormat = AV_PIX_FMT_NONE;
    BuiltFilterGraph graph;
    if (int const result = BuildFilterGraph(before, graph); result < 0) {
        return result;
    }
    GraphSettings after = settings;
    after.toneMapping.reset();
    after.signalCoding.reset();
    int const format =
        settings.signalCoding ? settings.signalCoding->Format() : av_buffersink_get_format(graph.sink);
    after.sourceArguments = VideoSourceArguments(graph.sink, format);
    after.description = settings.descriptionAfter.empty() ? "null" : settings.descriptionAfter;
    after.hardwareFrame = nullptr;
    graph.after = std::make_unique<BuiltFilterGraph>();
    if (int const result = BuildFilterGraph(after, *graph.after); result < 0) {
        return result;
    }
    graph.toneMapping = settings.toneMapping;
    graph.displayLight = settings.displayLight;
    graph.signalCoding = settings.signalCoding;
    built = std::move(graph);
    return 0;
}

int BuildFilterGraph(GraphSettings const& settings, BuiltFilterGraph& built) {
    if (settings.toneMapping) {
        return BuildRenderingGraphs(settings, built);
    }
    BuiltFilterGraph graph;
    graph.graph.reset(avfilter_graph_alloc());
    if (!graph.graph) {
        return AVERROR(ENOMEM);
    }
    // Before the first filter is created, which starts the graph's slice threads.
    if (settings.threads >= 0) {
        graph.graph->nb_threads = settings.threads;
    }
    if (int const result = CreateEndpoints(settings, graph); result < 0) {
        return result;
    }
    if (int const result = RestrictSinkToEncoder(graph.sink, settings); result < 0) {
        return result;
    }
    if (int const result = ParseDescription(settings.description, graph); result < 0) {
        return result;
    }
    // An audio encoder with a fixed frame size takes frames of exactly that many samples.
    if (settings.frameSize > 0) {
        av_buffersink_set_frame_size(graph.sink, settings.frameSize);
    }
    built = std::move(graph);
    return 0;
}

// Filters that give one frame for each frame and carry nothing over from one frame to the next, so that
// copies of a graph of these alone may filter the frames of one stream in turn: the engine's own filters
// (scaling, cropping, the HDR rendering, the rotation) and the conversions the graph adds.
constexpr std::array<std::string_view, 10> perFrameFilters = {
    "buffer", "buffersink", "null", "format", "scale", "crop", "zscale", "transpose", "hflip", "vflip"};

// The tone mapping between two graphs is one of them, too.
bool TreatsEveryFrameOnItsOwn(BuiltFilterGraph const& built) {
    AVFilterGraph const* graph = built.graph.get();
    bool const graphDoes =
        std::all_of(graph->filters, graph->filters + graph->nb_filters, [](AVFilterContext const* filter) {
            return std::find(perFrameFilters.begin(), perFrameFilters.end(), filter->filter->name) !=
                   perFrameFilters.end();
        });
    return graphDoes && (!built.after || TreatsEveryFrameOnItsOwn(*built.after));
}

// Only the HDR rendering is worth threads of its own: it took 8 ms of a 1080p frame on the calling thread,
// against the 11 ms x264 takes with the rest of the processor. Scaling and format conversions gained
// nothing from threads (x264 sets the pace there) and would hold frames in queues. A single frame (a
// thumbnail) has nothing to overlap with; a decoder's pool of hardware surfaces has none to spare for
// frames in a queue.
bool RunsOnFilterThreads(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                         TranscodeState const& state) {
    return state.streams[index].rendersHdrAsSdr && !frame->hw_frames_ctx && options.maxFrames != 1;
}

// Copies of a graph filter several frames at once: with one, the calling thread still waited for the HDR
// rendering a third of the time; with two it hardly waits. The copies are built on their own threads, so
// that setting up zimg's conversions again does not hold up the first frame.
int SetUpStreamFilter(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                      TranscodeState& state) {
    GraphSettings const settings = SettingsFor(frame, index, options, state);
    BuiltFilterGraph graph;
    if (int const result = BuildFilterGraph(settings, graph); result < 0) {
        return result;
    }
    StreamFilter& filter = state.filters[index];
    if (!RunsOnFilterThreads(frame, index, options, state)) {
        filter.graph = std::move(graph);
        return 0;
    }
    int const asked = options.hdrRenderingCopies > 0 ? options.hdrRenderingCopies : 2;
    std::size_t const copies = TreatsEveryFrameOnItsOwn(graph) ? static_cast<std::size_t>(asked) : 1;
    // The settings hold no hardware frame here, so the copies may be built later and elsewhere.
    filter.threads =
        std::make_unique<FilterThreads>(std::move(graph), copies, [settings](BuiltFilterGraph& copy) {
            return BuildFilterGraph(settings, copy);
        });
    return 0;
}

// The encoder picks the picture types itself.
int EncodeFiltered(AVFrame* frame, unsigned index, ProgressReport const& report,
                   TranscodeOptions const& options, TranscodeState& state) {
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    return EncodeAndMux(index, frame, state.filters[index].packet.get(), report, options, state);
}

int PullFilteredFrames(unsigned index, ProgressReport const& report, TranscodeOptions const& options,
                       TranscodeState& state) {
    StreamFilter& filter = state.filters[index];
    while (true) {
        av_log(nullptr, AV_LOG_INFO, "Pulling filtered frame from filters\n");
        int const pulled = filter.graph.Receive(filter.frame.get());
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF) {
            return 0;
        }
        if (pulled < 0) {
            return pulled;
        }
        int const result = EncodeFiltered(filter.frame.get(), index, report, options, state);
        av_frame_unref(filter.frame.get());
        if (result < 0) {
            return result;
        }
    }
}

} // namespace

int SetUpFilters(TranscodeOptions const& options, TranscodeState& state) {
    if (!options.useFilters && !state.rotationFilter && !state.RendersAnyHdrAsSdr()) {
        return 0;
    }
    state.filters.resize(state.streams.size());
    for (unsigned index = 0; index < state.streams.size(); ++index) {
        // Only audio and video streams get an encoder, so every re-encoded stream is filtered.
        StreamFilter& filter = state.filters[index];
        if (state.IsReencoded(index)) {
            filter.packet.reset(av_packet_alloc());
            filter.frame.reset(av_frame_alloc());
            if (!filter.packet || !filter.frame) {
                return AVERROR(ENOMEM);
            }
        }
    }
    return 0;
}

int PushThroughFilters(AVFrame* frame, unsigned index, ProgressReport const& report,
                       TranscodeOptions const& options, TranscodeState& state) {
    StreamFilter& filter = state.filters[index];
    if (!filter.Built()) {
        // A stream that delivered no frame has nothing to flush.
        if (!frame) {
            return 0;
        }
        if (int const result = SetUpStreamFilter(frame, index, options, state); result < 0) {
            return result;
        }
    }
    if (filter.threads) {
        auto const encode = [index, &report, &options, &state](AVFrame* filtered) {
            return EncodeFiltered(filtered, index, report, options, state);
        };
        return frame ? filter.threads->Send(frame, encode) : filter.threads->Finish(encode);
    }
    av_log(nullptr, AV_LOG_TRACE, "Pushing decoded frame to filters\n");
    if (int const result = filter.graph.Send(frame); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error while feeding the filtergraph\n");
        return result;
    }
    return PullFilteredFrames(index, report, options, state);
}

} // namespace HEIC
