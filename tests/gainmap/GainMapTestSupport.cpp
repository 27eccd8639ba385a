#include "GainMapTestSupport.hpp"

#include "exif/JpegData.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

namespace GainMapTests {

Bytes EncodeGreyJpeg(int width, int height, std::function<std::uint8_t(int x, int y)> const& luma) {
    int const chromaWidth = (width + 1) / 2;
    int const chromaHeight = (height + 1) / 2;
    Bytes y(static_cast<std::size_t>(width) * height);
    Bytes chroma(static_cast<std::size_t>(chromaWidth) * chromaHeight, 128);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            y[static_cast<std::size_t>(row) * width + column] = luma(column, row);
        }
    }
    HEIC::PacketPointer const packet =
        HEIC::EncodePicture(HEIC::jpegEncoderName, 95, width, height, y.data(), chroma.data(), chroma.data(),
                            width, chromaWidth, -1, -1, 0, 0, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, nullptr);
    return packet ? Bytes(packet->data, packet->data + packet->size) : Bytes{};
}

GreyPicture DecodeGrey(std::uint8_t const* data, std::size_t size) {
    GreyPicture picture;
    AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(codec));
    HEIC::PacketPointer packet(av_packet_alloc());
    HEIC::FramePointer frame(av_frame_alloc());
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0 ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        return picture;
    }
    std::copy(data, data + size, packet->data);
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        return picture;
    }
    // The luma plane of a full-range JPEG is its grey picture.
    picture.width = frame->width;
    picture.height = frame->height;
    picture.samples.resize(static_cast<std::size_t>(frame->width) * frame->height);
    for (int row = 0; row < frame->height; ++row) {
        std::copy_n(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0], frame->width,
                    picture.samples.begin() + static_cast<std::ptrdiff_t>(row) * frame->width);
    }
    return picture;
}

Bytes ReadBytes(std::string const& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

namespace {

std::uint32_t BigEndian32(std::uint8_t const* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

} // namespace

std::optional<UltraHdrFile> ReadUltraHdr(std::filesystem::path const& path) {
    Bytes const file = ReadBytes(path.string());
    HEIC::JpegPointer const parsed = HEIC::ParseJpeg(file.data(), file.size());
    if (!parsed) {
        return std::nullopt;
    }
    for (HEIC::JpegSegment const& segment : parsed->segments) {
        if (segment.marker != 0xFFE2 || std::memcmp(segment.payload, "MPF", 4) != 0) {
            continue;
        }
        std::uint8_t const* header = segment.payload + 4;
        std::uint8_t const* entries = header + BigEndian32(header + 8 + 2 + 24 + 8);
        std::uint32_t const primarySize = BigEndian32(entries + 4);
        std::size_t const start = static_cast<std::size_t>(header - file.data()) + BigEndian32(entries + 24);
        std::uint32_t const gainMapSize = BigEndian32(entries + 20);
        if (start != primarySize || start + gainMapSize != file.size()) {
            return std::nullopt;
        }
        std::string const tail(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
        Bytes iso;
        HEIC::JpegPointer const gainMap = HEIC::ParseJpeg(file.data() + start, gainMapSize);
        for (HEIC::JpegSegment const& part : gainMap ? gainMap->segments : std::vector<HEIC::JpegSegment>{}) {
            if (part.marker == 0xFFE2 && std::memcmp(part.payload, "urn:iso:std:iso:ts:21496:-1", 28) == 0) {
                iso.assign(part.payload + 28, part.payload + part.length - 2);
            }
        }
        return UltraHdrFile{DecodeGrey(file.data(), primarySize),
                            DecodeGrey(file.data() + start, gainMapSize),
                            tail.substr(0, tail.find("</x:xmpmeta>")), iso};
    }
    return std::nullopt;
}

bool HasMpf(std::filesystem::path const& path) {
    Bytes const file = ReadBytes(path.string());
    return std::string(file.begin(), file.end()).find(std::string("MPF\0MM", 6)) != std::string::npos;
}

} // namespace GainMapTests
