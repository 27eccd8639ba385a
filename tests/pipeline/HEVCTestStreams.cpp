#include "HEVCTestStreams.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

// libx265 keeps a few small blocks until the process ends; they are its own, not the decoder's.
extern "C" char const* __lsan_default_suppressions() {
    return "leak:x265_malloc\n";
}

namespace PipelineTests {

unsigned SyntheticSample(SyntheticPicture const& picture, int plane, int x, int y) {
    if (picture.pattern) {
        return picture.pattern(plane, x, y);
    }
    // A triangle wave over the picture keeps neighbours close, so that filtered chroma stays comparable;
    // the low bits of deeper layouts vary so that their rounding shows.
    int const depth = av_pix_fmt_desc_get(picture.format)->comp[0].depth;
    int const slopes[3][2] = {{5, 7}, {3, 4}, {6, 2}};
    unsigned const phase =
        static_cast<unsigned>(slopes[plane][0] * x + slopes[plane][1] * y + 40 * plane) % 510;
    unsigned const value = phase < 256 ? phase : 509 - phase;
    return (value << (depth - 8)) | (static_cast<unsigned>(x + 2 * y) & ((1u << (depth - 8)) - 1));
}

namespace {

void FillFrame(SyntheticPicture const& picture, AVFrame* frame) {
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(picture.format);
    for (int plane = 0; plane < descriptor->nb_components; ++plane) {
        int const shiftX = plane == 0 ? 0 : descriptor->log2_chroma_w;
        int const shiftY = plane == 0 ? 0 : descriptor->log2_chroma_h;
        int const width = -((-picture.width) >> shiftX);
        int const height = -((-picture.height) >> shiftY);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned const value = SyntheticSample(picture, plane, x, y);
                uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
                if (descriptor->comp[0].depth > 8) {
                    row[2 * x] = value & 0xFF;
                    row[2 * x + 1] = value >> 8;
                } else {
                    row[x] = static_cast<uint8_t>(value);
                }
            }
        }
    }
}

void Append(std::vector<unsigned char>& stream, AVPacket const* packet) {
    stream.insert(stream.end(), packet->data, packet->data + packet->size);
}

} // namespace

namespace {

HEIC::TileBuffer ToTile(SyntheticPicture const& picture, std::vector<unsigned char> const& stream) {
    HEIC::TileBuffer tile;
    tile.first.width = static_cast<std::uint64_t>(picture.width);
    tile.first.height = static_cast<std::uint64_t>(picture.height);
    tile.first.size = stream.size();
    tile.second.reset(static_cast<unsigned char*>(std::malloc(stream.size())));
    std::memcpy(tile.second.get(), stream.data(), stream.size());
    return tile;
}

// An FFmpeg encoder and the private options it is opened with.
struct EncoderChoice {
    char const* name;
    std::vector<std::pair<char const*, char const*>> options;
};

// The coded packets of frameCount pictures of an 8-bit layout, each brighter than the one before, coded by
// this encoder; nothing when the encoder is missing or refuses the layout.
std::optional<std::vector<std::vector<unsigned char>>>
EncodeFrames(SyntheticPicture const& picture, int frameCount, EncoderChoice const& encoder) {
    AVCodec const* codec = avcodec_find_encoder_by_name(encoder.name);
    if (!codec) {
        return std::nullopt;
    }
    HEIC::CodecContextPointer context(avcodec_alloc_context3(codec));
    context->width = picture.width;
    context->height = picture.height;
    context->pix_fmt = picture.format;
    context->color_range = picture.range;
    context->colorspace = picture.matrix;
    context->time_base = {1, 25};
    for (auto const& [key, value] : encoder.options) {
        av_opt_set(context->priv_data, key, value, 0);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    std::vector<std::vector<unsigned char>> packets;
    HEIC::PacketPointer packet(av_packet_alloc());
    auto const receive = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            packets.emplace_back();
            Append(packets.back(), packet.get());
            av_packet_unref(packet.get());
        }
    };
    for (int index = 0; index < frameCount; ++index) {
        HEIC::FramePointer frame(av_frame_alloc());
        frame->format = picture.format;
        frame->width = picture.width;
        frame->height = picture.height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            return std::nullopt;
        }
        FillFrame(picture, frame.get());
        // Brighten the later pictures' luma so that they differ from the first (8-bit layouts).
        for (int y = 0; index > 0 && y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                frame->data[0][y * frame->linesize[0] + x] += static_cast<uint8_t>(40 * index);
            }
        }
        frame->pts = index;
        avcodec_send_frame(context.get(), frame.get());
        receive();
    }
    avcodec_send_frame(context.get(), nullptr);
    receive();
    return packets;
}

// The bytes of an Annex B stream before its first slice: the parameter sets (and any prefix SEI).
std::vector<unsigned char> ParameterSets(std::vector<unsigned char> const& stream) {
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 &&
            ((stream[i + 3] >> 1) & 0x3F) < 32) {
            std::size_t const start = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
            return {stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(start)};
        }
    }
    return stream;
}

} // namespace

namespace {

// One picture's packets as one stream in a tile buffer.
std::optional<HEIC::TileBuffer> EncodeStill(SyntheticPicture const& picture, EncoderChoice const& encoder) {
    auto const packets = EncodeFrames(picture, 1, encoder);
    if (!packets) {
        return std::nullopt;
    }
    std::vector<unsigned char> stream;
    for (std::vector<unsigned char> const& packet : *packets) {
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return ToTile(picture, stream);
}

} // namespace

std::optional<HEIC::TileBuffer> EncodeSyntheticPicture(SyntheticPicture const& picture) {
    return EncodeStill(picture, {"libx265", {{"x265-params", "lossless=1:log-level=none"}}});
}

std::optional<HEIC::TileBuffer> EncodeSyntheticAV1Picture(SyntheticPicture const& picture) {
    std::optional<HEIC::TileBuffer> tile =
        EncodeStill(picture, {"libaom-av1", {{"aom-params", "lossless=1"}, {"cpu-used", "8"}}});
    if (tile) {
        tile->first.codec = HEIC::TileCodec::AV1;
    }
    return tile;
}

std::optional<std::vector<HEIC::TileBuffer>> EncodePredictedPair(SyntheticPicture const& picture) {
    auto const packets =
        EncodeFrames(picture, 2, {"libx265", {{"x265-params", "keyint=10:bframes=0:log-level=none"}}});
    if (!packets || packets->size() != 2) {
        return std::nullopt;
    }
    std::vector<unsigned char> predicted = ParameterSets((*packets)[0]);
    predicted.insert(predicted.end(), (*packets)[1].begin(), (*packets)[1].end());
    std::vector<HEIC::TileBuffer> tiles;
    tiles.push_back(ToTile(picture, (*packets)[0]));
    tiles.push_back(ToTile(picture, predicted));
    return tiles;
}

} // namespace PipelineTests
