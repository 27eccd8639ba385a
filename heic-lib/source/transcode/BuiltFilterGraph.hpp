#pragma once

// A configured filter graph with its two ends, and for an HDR rendering the tone mapping and the graph
// after it, which together filter like one graph.

#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HlgDisplayLight.hpp"
#include "hdr/SdrSignalCoding.hpp"
#include "hdr/ToneMapping.hpp"

#include <memory>

namespace HEIC {

struct BuiltFilterGraph {
    FilterGraphPointer graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // FFmpeg has no filter for the tone mapping, so an HDR rendering goes on past the sink: every frame the
    // graph gives is mapped here and handed to the graph after. Both null for every other chain.
    std::shared_ptr<ToneMapping const> toneMapping;
    // For HLG, what turns the graph's signal into light before it is mapped.
    std::shared_ptr<HlgDisplayLight const> displayLight;
    // The coding of the mapped light as SDR Y'CbCr, when it is not left to the graph after.
    std::shared_ptr<SdrSignalCoding const> signalCoding;
    std::unique_ptr<BuiltFilterGraph> after;

    // Moves the frame's reference into the chain; a null frame ends the stream.
    int Send(AVFrame* frame);
    // The chain's next frame: 0, AVERROR(EAGAIN) while it wants more input, AVERROR_EOF once it has ended.
    int Receive(AVFrame* frame);

private:
    // Maps the frame (turned into light first for HLG) and hands it to the graph after, coded first when the
    // signal coding is ours.
    int SendMapped(AVFrame* frame);
};

} // namespace HEIC
