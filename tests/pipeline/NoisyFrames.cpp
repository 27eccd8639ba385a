/*
 * Makes repeatable test pictures and decodes encoded bytes back into frames, so that a suite can
 * compare what was written with what went in.
 */
#include "NoisyFrames.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace NoisyFrames {

HEIC::FramePointer MakeNoisyFrame(AVPixelFormat format, int width, int height, AVColorRange range) {
    HEIC::FramePointer frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = range;
    frame->colorspace = AVCOL_SPC_BT709;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // The seed depends on the size alone, so frames of equal size get the same noise.
    std::mt19937 random(static_cast<unsigned>(width * 131 + height));
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        bool const chroma = plane == 1 || plane == 2;
        int const rows = chroma ? (height + 1) / 2 : height;
        int const columns = chroma ? (width + 1) / 2 : width;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                // The ramp stays within 28 to 227 and the noise adds at most 24 either way, so
                // colour samples lie between 4 and 251. max avoids dividing by zero when the alpha
                // plane is one column wide.
                int const value = plane == 3 ? x * 255 / std::max(columns - 1, 1)
                                             : (x * 3 + y * 5 + plane * 40) % 200 + 28 + noise(random);
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return frame;
}

HEIC::FramePointer DecodeBytes(std::vector<std::uint8_t> const& bytes, AVCodecID codec) {
    AVCodec const* decoder = avcodec_find_decoder(codec);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(decoder));
    HEIC::PacketPointer packet(av_packet_alloc());
    HEIC::FramePointer frame(av_frame_alloc());
    if (avcodec_open2(context.get(), decoder, nullptr) < 0 ||
        av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return nullptr;
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    // One packet is sent and no end of stream follows, so a decoder that holds its first frame
    // back gives null here.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        return nullptr;
    }
    return frame;
}

} // namespace NoisyFrames
