#pragma once

// Owning handles for FFmpeg objects, so that every path, exceptional or not, releases them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace HEIC {

// FFmpeg 5.1 frees an encoder's intra_matrix with its context but not its chroma_intra_matrix, which the
// JPEG encoder is given (ffmpeg/JpegQuality.hpp); freeing it first costs nothing where FFmpeg frees it too.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const {
        if (context != nullptr) {
            av_freep(&context->chroma_intra_matrix);
        }
        avcodec_free_context(&context);
    }
};
struct BitStreamFilterDeleter {
    void operator()(AVBSFContext* context) const { av_bsf_free(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct InputContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AVMemoryDeleter {
    void operator()(void* memory) const { av_free(memory); }
};
// An output context also owns the file it writes, which is closed before the context goes.
struct OutputContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct BufferReferenceDeleter {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
struct FilterInOutDeleter {
    void operator()(AVFilterInOut* endpoints) const { avfilter_inout_free(&endpoints); }
};

using CodecContextPointer = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using BitStreamFilterPointer = std::unique_ptr<AVBSFContext, BitStreamFilterDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraphPointer = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using ScalerPointer = std::unique_ptr<SwsContext, ScalerDeleter>;
using InputContextPointer = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPointer = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using BufferReferencePointer = std::unique_ptr<AVBufferRef, BufferReferenceDeleter>;
using DictionaryPointer = std::unique_ptr<AVDictionary, DictionaryDeleter>;
using FilterInOutPointer = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;
template <typename T> using AVMemoryPointer = std::unique_ptr<T, AVMemoryDeleter>;

} // namespace HEIC
