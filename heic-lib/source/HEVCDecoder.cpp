#include "HEIC/HEVCDecoder.hpp"

#include "FFmpegUtilities.hpp"
#include "HEIC/Task.hpp"
#include "TileNormalization.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace HEIC {

struct HEVCDecoder::IMPL {
    CodecContextPointer context;
    std::uint64_t pixelLimit = maxImagePixels;

    void Open();
    void Decode(TileBuffer const& in, TileBuffer& out);
    void Send(AVPacket* packet);
    bool Receive(AVFrame* frame);
};

namespace {

// Frames in GPU memory are brought to system memory first; the decoder gets no hardware device, so
// this only serves frames that arrive there for other reasons.
FramePointer ToSystemMemory(FramePointer frame) {
    if (!frame->hw_frames_ctx) {
        return frame;
    }
    FramePointer software(av_frame_alloc());
    if (!software) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    int const result = av_hwframe_transfer_data(software.get(), frame.get(), 0);
    if (result < 0) {
        std::fputs("Error transferring the data to system memory\n", stderr);
        throw std::runtime_error(FFmpegErrorText("Error receiving a SW AV frame", result));
    }
    av_frame_copy_props(software.get(), frame.get());
    return software;
}

// Layouts without arithmetic of their own (grey, 4:2:2, 12-bit, RGB, the formats of a hardware transfer) are
// converted by swscale to 8-bit 4:2:0 at the same size, range and matrix.
FramePointer ToSupportedLayout(FramePointer frame) {
    auto const format = static_cast<AVPixelFormat>(frame->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || HasOwnNormalization(format)) {
        return frame;
    }
    // RGB-coded pictures become YUV with the BT.601 matrix.
    AVColorSpace const matrix = frame->colorspace == AVCOL_SPC_RGB ? AVCOL_SPC_SMPTE170M : frame->colorspace;
    FramePointer converted = ConvertFrame(frame.get(), frame->width, frame->height, AV_PIX_FMT_YUV420P,
                                          RangeOf(frame.get()), matrix);
    return converted ? std::move(converted) : std::move(frame);
}

// The item's colour property, when it names range or matrix, holds over what the bitstream says.
void DescribeColour(AVFrame const* frame, ImageInfo const& declared, ImageInfo& info) {
    info.colourRange =
        declared.colourRange != AVCOL_RANGE_UNSPECIFIED ? declared.colourRange : RangeOf(frame);
    info.colourMatrix =
        declared.colourMatrix != AVCOL_SPC_UNSPECIFIED ? declared.colourMatrix : frame->colorspace;
}

void CopyOut(AVFrame const* frame, TileBuffer const& in, TileBuffer& out) {
    auto const format = static_cast<AVPixelFormat>(frame->format);
    int const size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    if (size <= 0) {
        throw std::runtime_error("Invalid image buffer size (" + std::to_string(size) + ")");
    }
    Task::Log("Decoded size is " + std::to_string(size) + " bytes");
    out.second.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!out.second || av_image_copy_to_buffer(out.second.get(), size, frame->data, frame->linesize, format,
                                               frame->width, frame->height, 1) != size) {
        throw std::runtime_error("Cannot copy image data");
    }
    out.first.width = frame->width;
    out.first.height = frame->height;
    out.first.size = size;
    DescribeColour(frame, in.first, out.first);
    NormalizeToYUV420P(format, out);
    if (out.first.size != YUV420PSize(out.first.width, out.first.height)) {
        throw std::runtime_error("Invalid data size");
    }
}

// The tiles' declared sizes added up, saturating instead of wrapping round.
std::uint64_t DeclaredPixels(std::vector<TileBuffer> const& tiles) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (TileBuffer const& tile : tiles) {
        std::uint64_t const width = tile.first.width, height = tile.first.height;
        if (width != 0 && height > most / width) {
            return most;
        }
        total = width * height > most - total ? most : total + width * height;
    }
    return total;
}

} // namespace

void HEVCDecoder::IMPL::Open() {
    AVCodec const* codec = avcodec_find_decoder_by_name("hevc");
    if (!codec) {
        codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    }
    if (!codec) {
        throw std::runtime_error("Cannot find the H265 codec");
    }
    CodecContextPointer opened(avcodec_alloc_context3(codec));
    if (!opened) {
        throw std::runtime_error("Cannot allocate a codec context");
    }
    int const result = avcodec_open2(opened.get(), codec, nullptr);
    if (result != 0) {
        throw std::runtime_error(FFmpegErrorText("Cannot open the H265 codec", result));
    }
    context = std::move(opened);
}

void HEVCDecoder::IMPL::Send(AVPacket* packet) {
    int result = 0;
    do {
        result = avcodec_send_packet(context.get(), packet);
    } while (result == AVERROR(EAGAIN));
    // Other failures (broken data) show up when the frame is received.
    if (result == AVERROR_EOF || result == AVERROR(EINVAL)) {
        throw std::runtime_error(FFmpegErrorText("Error sending an AV packet", result));
    }
}

// Returns whether the decoder had to be drained to give up the picture.
bool HEVCDecoder::IMPL::Receive(AVFrame* frame) {
    bool drained = false;
    int result = avcodec_receive_frame(context.get(), frame);
    while (result == AVERROR(EAGAIN)) {
        avcodec_send_packet(context.get(), nullptr);
        drained = true;
        result = avcodec_receive_frame(context.get(), frame);
    }
    if (result != 0 && result != AVERROR_EOF) {
        throw std::runtime_error(FFmpegErrorText("Error receiving an AV frame", result));
    }
    return drained;
}

void HEVCDecoder::IMPL::Decode(TileBuffer const& in, TileBuffer& out) {
    av_log_set_level(AV_LOG_QUIET);
    Task::Log("Initializing the H265 codec - Packet size is " + std::to_string(in.first.size) + " bytes");
    FramePointer frame(av_frame_alloc());
    if (!frame) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        throw std::runtime_error("Cannot allocate an AV packet");
    }
    // The packet only points at the tile's bytes; it does not own them.
    packet->data = in.second.get();
    packet->size = static_cast<int>(in.first.size);
    Send(packet.get());
    if (Receive(frame.get())) {
        // A drained decoder accepts no further packets; the next tile of the picture needs it open again.
        avcodec_flush_buffers(context.get());
    }
    frame = ToSupportedLayout(ToSystemMemory(std::move(frame)));
    CopyOut(frame.get(), in, out);
}

HEVCDecoder::HEVCDecoder(std::uint64_t pixelLimit) : impl(std::make_unique<IMPL>()) {
    impl->pixelLimit = pixelLimit;
}

HEVCDecoder::~HEVCDecoder() = default;

void HEVCDecoder::Decode(std::vector<TileBuffer> const& in, std::vector<TileBuffer>& out) {
    if (!impl->context) {
        impl->Open();
    }
    if (!out.empty()) {
        throw std::runtime_error("Cannot decode to non-empty vector");
    }
    CheckImagePixels(DeclaredPixels(in), impl->pixelLimit);
    std::uint64_t decoded = 0;
    for (TileBuffer const& tile : in) {
        // A stream may decode to more than its tile declares: FFmpeg refuses to allocate a frame beyond
        // what is left of the picture's budget.
        impl->context->max_pixels = static_cast<std::int64_t>(
            std::min<std::uint64_t>(impl->pixelLimit - decoded,
                                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        out.emplace_back();
        impl->Decode(tile, out.back());
        decoded += out.back().first.width * out.back().first.height;
        CheckImagePixels(decoded, impl->pixelLimit);
    }
}

} // namespace HEIC
