#pragma once

// One video stream's filter graphs, each on a thread of its own. With the graphs on their own threads a
// frame is filtered while the calling thread decodes the next one and hands the one before to the encoder
// (see EncoderThread), so the filters' time (the HDR rendering's zscale and tone mapping above all) no
// longer adds to the loop's. The muxer stays on the calling thread.

#include "transcode/BuiltFilterGraph.hpp"

#include <functional>
#include <memory>

namespace HEIC {

class FilterThreads {
public:
    // Takes one filtered frame on the calling thread (it keeps no reference to it); a negative result
    // stops the stream with that result.
    using Consumer = std::function<int(AVFrame* frame)>;
    // Builds a copy of the first graph; called on the copy's thread, maybe on several at once.
    using GraphBuilder = std::function<int(BuiltFilterGraph& copy)>;

    // Frames are dealt to the graphs in turn and come back in the order they were sent. The first graph
    // is built; each of the other copies is built by build on its own thread, while the first filters.
    // Copies are for a chain whose filters each give one frame for every frame, carrying nothing over
    // from one to the next; a single graph may be any chain. From here on only the threads work on the
    // graphs, which go with the threads.
    FilterThreads(BuiltFilterGraph first, std::size_t copies, GraphBuilder build);
    // Stops every thread once the frame in its hands is filtered, and joins it; the frames still queued go.
    ~FilterThreads();
    FilterThreads(FilterThreads const&) = delete;
    FilterThreads& operator=(FilterThreads const&) = delete;

    // Moves the frame's reference to the next graph's thread, waiting while the frames queued for it fill
    // its queue. Every filtered frame ready meanwhile, or at once after, goes to consume, in order.
    // Returns 0, a graph's failure or consume's.
    int Send(AVFrame* frame, Consumer const& consume);
    // Ends the stream: waits until the graphs have given up the frames they still hold, each to consume.
    int Finish(Consumer const& consume);

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
