/*
 * Decodes the first picture of a file with FFmpeg: it opens the file, picks a video stream, opens
 * its decoder and feeds it that stream's first packet. Every failure ends in the same
 * std::runtime_error, and the owning pointers release what was opened.
 */
#include "imageoutput/RawPictureFile.hpp"

#include <stdexcept>

namespace HEIC {

namespace {

[[noreturn]] void Unreadable() {
    throw std::runtime_error("Cannot read the raw picture");
}

PacketPointer FirstPacket(AVFormatContext* input, int stream) {
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        Unreadable();
    }
    // A packet of another stream is released before the next read reuses it. End of file and read
    // errors both end the loop.
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            return packet;
        }
        av_packet_unref(packet.get());
    }
    Unreadable();
}

} // namespace

FramePointer ReadRawPicture(Path const& path) {
    AVFormatContext* opened = nullptr;
    // On failure avformat_open_input frees the context itself, so ownership is taken only
    // afterwards.
    if (avformat_open_input(&opened, path.GetPath().c_str(), nullptr, nullptr) < 0) {
        Unreadable();
    }
    InputContextPointer const input(opened);
    AVCodec const* decoder = nullptr;
    int const stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) {
        Unreadable();
    }
    CodecContextPointer context(avcodec_alloc_context3(decoder));
    FramePointer frame(av_frame_alloc());
    if (!context || !frame ||
        avcodec_parameters_to_context(context.get(), input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context.get(), decoder, nullptr) < 0) {
        Unreadable();
    }
    PacketPointer const packet = FirstPacket(input.get(), stream);
    // The decoder is never drained, so it must yield its frame from one packet.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        Unreadable();
    }
    return frame;
}

} // namespace HEIC
