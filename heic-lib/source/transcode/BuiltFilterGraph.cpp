/*
 * Runs one filter graph, or two with the tone mapping between them, as a single stream. Send feeds
 * only the first graph; mapping and the second graph's input are driven from Receive, so frames
 * move on only while the caller keeps receiving.
 */
#include "transcode/BuiltFilterGraph.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace HEIC {

int BuiltFilterGraph::Send(AVFrame* frame) {
    return av_buffersrc_add_frame_flags(source, frame, 0);
}

int BuiltFilterGraph::SendMapped(AVFrame* frame) {
    if (!signalCoding) {
        if (displayLight) {
            displayLight->Apply(frame);
        }
        toneMapping->Apply(frame);
        return after->Send(frame);
    }
    FramePointer coded(av_frame_alloc());
    if (!coded) {
        return AVERROR(ENOMEM);
    }
    if (int const result = signalCoding->Code(displayLight.get(), *toneMapping, frame, coded.get());
        result < 0) {
        return result;
    }
    return after->Send(coded.get());
}

int BuiltFilterGraph::Receive(AVFrame* frame) {
    if (!after) {
        return av_buffersink_get_frame(sink, frame);
    }
    // Empties the graph after first and feeds it one more frame only when it asks for input. An
    // EAGAIN from the first graph ends the loop and reaches the caller.
    while (true) {
        if (int const result = after->Receive(frame); result != AVERROR(EAGAIN)) {
            return result;
        }
        int result = av_buffersink_get_frame(sink, frame);
        if (result == AVERROR_EOF) {
            result = after->Send(nullptr);
        } else if (result >= 0) {
            // The graph's sink may hand out a frame it still shares with a filter.
            result = av_frame_make_writable(frame);
            if (result >= 0) {
                result = SendMapped(frame);
            }
            // The caller's frame doubles as working space, so it must be blank again before the
            // next turn receives into it.
            av_frame_unref(frame);
        }
        if (result < 0) {
            return result;
        }
    }
}

} // namespace HEIC
