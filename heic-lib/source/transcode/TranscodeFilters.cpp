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

namespace HEIC {

namespace {

// The caller's filter (scaling) first, so that an HDR rendering works on the pixels that are kept, then
// the rendering, then the upright rotation.
std::string VideoFilterDescription(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                                   TranscodeState const& state) {
    std::string description = options.videoFilter ? options.videoFilter : "";
    auto const append = [&description](std::string const& filter) {
        description += description.empty() ? filter : "," + filter;
    };
    if (state.streams[index].rendersHdrAsSdr) {
        append(HdrRenderingFilter(frame, index, state));
    }
    if (state.rotationFilter) {
        append(state.rotationFilter);
    }
    return description.empty() ? "null" : description;
}

// The source describes the decoded frame itself: its size and pixel format are what the decoder really
// produced, which need not be what the stream parameters promised. Its times count in the encoder's time
// base, into which the frame's packet was rescaled.
std::string VideoSourceArguments(AVFrame const* frame, AVCodecContext const* encoder) {
    std::array<char, 512> arguments{};
    std::snprintf(
        arguments.data(), arguments.size(), "video_size=%dx%d:pix_fmt=%d:pixel_aspect=%d/%d:time_base=%d/%d",
        frame->width, frame->height, frame->format, frame->sample_aspect_ratio.num,
        std::max(frame->sample_aspect_ratio.den, 1), encoder->time_base.num, encoder->time_base.den);
    return arguments.data();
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

struct Endpoints {
    char const* sourceName;
    char const* sinkName;
    char const* sourceFailure;
    char const* sinkFailure;
};

int CreateEndpoints(AVFrame const* frame, AVCodecContext const* encoder, AVFilterGraph* graph,
                    StreamFilter& filter) {
    bool const video = encoder->codec_type == AVMEDIA_TYPE_VIDEO;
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
    std::string const arguments =
        video ? VideoSourceArguments(frame, encoder) : AudioSourceArguments(frame, encoder);
    if (int const result =
            avfilter_graph_create_filter(&filter.source, source, "in", arguments.c_str(), nullptr, graph);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s", names.sourceFailure);
        return result;
    }
    if (video && frame->hw_frames_ctx) {
        AVMemoryPointer<AVBufferSrcParameters> parameters(av_buffersrc_parameters_alloc());
        if (!parameters) {
            return AVERROR(ENOMEM);
        }
        parameters->format = frame->format;
        parameters->hw_frames_ctx = frame->hw_frames_ctx;
        if (int const result = av_buffersrc_parameters_set(filter.source, parameters.get()); result < 0) {
            return result;
        }
    }
    if (int const result = avfilter_graph_create_filter(&filter.sink, sink, "out", nullptr, nullptr, graph);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "%s", names.sinkFailure);
        return result;
    }
    return 0;
}

int RestrictSinkToEncoder(AVFilterContext* sink, AVCodecContext const* encoder) {
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (int const result =
                av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<uint8_t const*>(&encoder->pix_fmt),
                               sizeof(encoder->pix_fmt), AV_OPT_SEARCH_CHILDREN);
            result < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Cannot set output pixel format\n");
            return result;
        }
        return 0;
    }
    if (int const result =
            av_opt_set_bin(sink, "sample_fmts", reinterpret_cast<uint8_t const*>(&encoder->sample_fmt),
                           sizeof(encoder->sample_fmt), AV_OPT_SEARCH_CHILDREN);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample format\n");
        return result;
    }
    if (int const result =
            av_opt_set_bin(sink, "sample_rates", reinterpret_cast<uint8_t const*>(&encoder->sample_rate),
                           sizeof(encoder->sample_rate), AV_OPT_SEARCH_CHILDREN);
        result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample rate\n");
        return result;
    }
    return 0;
}

int ParseDescription(std::string const& description, StreamFilter const& filter, AVFilterGraph* graph) {
    FilterInOutPointer outputs(avfilter_inout_alloc());
    FilterInOutPointer inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) {
        return AVERROR(ENOMEM);
    }
    // The source's open output is named "in" and the sink's open input "out", as the description expects.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = filter.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = filter.sink;
    if (!outputs->name || !inputs->name) {
        return AVERROR(ENOMEM);
    }
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    int const result =
        avfilter_graph_parse_ptr(graph, description.c_str(), &openInputs, &openOutputs, nullptr);
    FilterInOutPointer remainingInputs(openInputs);
    FilterInOutPointer remainingOutputs(openOutputs);
    return result < 0 ? result : avfilter_graph_config(graph, nullptr);
}

int BuildFilterGraph(AVFrame const* frame, unsigned index, TranscodeOptions const& options,
                     TranscodeState& state) {
    StreamFilter& filter = state.filters[index];
    AVCodecContext const* encoder = state.streams[index].encoder.get();
    FilterGraphPointer graph(avfilter_graph_alloc());
    if (!graph) {
        return AVERROR(ENOMEM);
    }
    if (int const result = CreateEndpoints(frame, encoder, graph.get(), filter); result < 0) {
        return result;
    }
    if (int const result = RestrictSinkToEncoder(filter.sink, encoder); result < 0) {
        return result;
    }
    std::string const description = encoder->codec_type == AVMEDIA_TYPE_VIDEO
                                        ? VideoFilterDescription(frame, index, options, state)
                                        : std::string(options.audioFilter ? options.audioFilter : "anull");
    if (int const result = ParseDescription(description, filter, graph.get()); result < 0) {
        return result;
    }
    // An audio encoder with a fixed frame size takes frames of exactly that many samples.
    if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && encoder->frame_size > 0 &&
        !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        av_buffersink_set_frame_size(filter.sink, encoder->frame_size);
    }
    filter.graph = std::move(graph);
    return 0;
}

int PullFilteredFrames(unsigned index, ProgressReport const& report, TranscodeOptions const& options,
                       TranscodeState& state) {
    StreamFilter& filter = state.filters[index];
    while (true) {
        av_log(nullptr, AV_LOG_INFO, "Pulling filtered frame from filters\n");
        int const pulled = av_buffersink_get_frame(filter.sink, filter.frame.get());
        if (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF) {
            return 0;
        }
        if (pulled < 0) {
            return pulled;
        }
        filter.frame->pict_type = AV_PICTURE_TYPE_NONE;
        int const result =
            EncodeAndMux(index, filter.frame.get(), filter.packet.get(), report, options, state);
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
    if (!filter.graph) {
        // A stream that delivered no frame has nothing to flush.
        if (!frame) {
            return 0;
        }
        if (int const result = BuildFilterGraph(frame, index, options, state); result < 0) {
            return result;
        }
    }
    av_log(nullptr, AV_LOG_TRACE, "Pushing decoded frame to filters\n");
    if (int const result = av_buffersrc_add_frame_flags(filter.source, frame, 0); result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Error while feeding the filtergraph\n");
        return result;
    }
    return PullFilteredFrames(index, report, options, state);
}

} // namespace HEIC
