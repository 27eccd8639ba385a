/*
 * Makes small JPEGs for the gain map tests and takes converted files apart again so that tests can
 * compare light, metadata and layout. Both picture decoders go through one FFmpeg helper and turn
 * a failure into a picture of width 0 rather than an error. ReadUltraHdr splits a file by its MPF
 * index and decodes each half, and UltraHdrLight then recombines decoded pictures with gain map
 * metadata into HDR light. The functions share no state; callers must check for an empty result
 * before they look up pixels.
 */
#include "GainMapTestSupport.hpp"

#include "exif/JpegData.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/PictureEncoder.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace GainMapTests {

// Chroma is stored at half size, rounded up so that an odd last column or row still has a sample:
// 5 x 3 pixels need 3 x 2. Every chroma sample is 128, the neutral value, so one buffer serves as
// both planes. The result is empty when the encoder returns no packet.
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

namespace {

// Decodes one JPEG as one packet and returns the frame that comes out, or null when the decoder
// cannot be opened or refuses the data.
HEIC::FramePointer DecodeJpeg(std::uint8_t const* data, std::size_t size) {
    AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(codec));
    HEIC::PacketPointer packet(av_packet_alloc());
    HEIC::FramePointer frame(av_frame_alloc());
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0 ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        return nullptr;
    }
    // FFmpeg decoders may read a little past the end of their input. av_new_packet allocates that
    // padding, which the caller's buffer need not have, so the data is copied instead of pointed
    // to.
    std::copy(data, data + size, packet->data);
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        return nullptr;
    }
    return frame;
}

// Takes an encoded value from 0 to 1 to linear light: 0.5 becomes (0.555 / 1.055)^2.4, about
// 0.214. Values up to 0.04045 lie on the straight part of the curve.
double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

} // namespace

GreyPicture DecodeGrey(std::uint8_t const* data, std::size_t size) {
    GreyPicture picture;
    HEIC::FramePointer const frame = DecodeJpeg(data, size);
    if (!frame) {
        return picture;
    }
    // The luma plane of a full-range JPEG is its grey picture.
    picture.width = frame->width;
    picture.height = frame->height;
    picture.samples.resize(static_cast<std::size_t>(frame->width) * frame->height);
    for (int row = 0; row < frame->height; ++row) {
        // Rows of a frame lie linesize bytes apart, which can be more than the width, so each row
        // is copied by itself to leave the padding behind.
        std::copy_n(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0], frame->width,
                    picture.samples.begin() + static_cast<std::ptrdiff_t>(row) * frame->width);
    }
    return picture;
}

std::array<double, 3> RgbPicture::At(int x, int y) const {
    // Three bytes per pixel without row padding: in a picture 10 wide, pixel (2, 1) starts at (1 *
    // 10 + 2) * 3 = 36. The coordinates are not checked against the size.
    std::size_t const at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {samples[at] / 255.0, samples[at + 1] / 255.0, samples[at + 2] / 255.0};
}

RgbPicture DecodeRgb(std::uint8_t const* data, std::size_t size) {
    RgbPicture picture;
    HEIC::FramePointer const frame = DecodeJpeg(data, size);
    if (!frame) {
        return picture;
    }
    // The size stays the same, so this converts only the pixel format. SWS_POINT picks the nearest
    // sample instead of blending neighbours.
    HEIC::ScalerPointer const scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) {
        return picture;
    }
    // swscale writes past the end of a row; a frame's rows are padded for it.
    HEIC::FramePointer rgb(av_frame_alloc());
    // av_frame_get_buffer works out its allocation from the format, width and height, so these
    // must be set before it is called.
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = frame->width;
    rgb->height = frame->height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0 || sws_scale(scaler.get(), frame->data, frame->linesize, 0,
                                                           frame->height, rgb->data, rgb->linesize) < 0) {
        return picture;
    }
    // The size is filled in only after the conversion has succeeded, so every failure above leaves
    // width and height at 0.
    picture.width = frame->width;
    picture.height = frame->height;
    for (int row = 0; row < frame->height; ++row) {
        std::uint8_t const* start = rgb->data[0] + static_cast<std::ptrdiff_t>(row) * rgb->linesize[0];
        picture.samples.insert(picture.samples.end(), start, start + 3 * frame->width);
    }
    return picture;
}

std::array<double, 3> SrgbLight(RgbPicture const& picture, int x, int y) {
    std::array<double, 3> light = picture.At(x, y);
    for (double& channel : light) {
        channel = SrgbToLinear(channel);
    }
    return light;
}

std::array<double, 3> UltraHdrLight(RgbPicture const& primary, RgbPicture const& gainMap,
                                    HEIC::GainMapMetadata const& metadata, int x, int y) {
    std::array<double, 3> const sdr = SrgbLight(primary, x, y);
    // Scales the pixel to the map's size by integer division: with a primary 64 wide and a map 32
    // wide, x = 63 gives 31, still inside the map. The primary must have decoded, since a width or
    // height of 0 would be a division by zero.
    std::array<double, 3> const map =
        gainMap.At(x * gainMap.width / primary.width, y * gainMap.height / primary.height);
    std::array<double, 3> light{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The boost is in stops, a power of two. With min 0, max 2, gamma 1 and offsets of 0, a
        // map sample of 0.5 gives 1 stop and doubles an SDR light of 0.4 to 0.8.
        double const boost = metadata.gainMapMin[c] + (metadata.gainMapMax[c] - metadata.gainMapMin[c]) *
                                                          std::pow(map[c], 1.0 / metadata.gamma[c]);
        light[c] = (sdr[c] + metadata.offsetSdr[c]) * std::exp2(boost) - metadata.offsetHdr[c];
    }
    return light;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadBytes(std::string const& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

namespace {

std::uint32_t BigEndian32(std::uint8_t const* at) {
    // Each of the upper bytes is widened to 32 unsigned bits before its shift, as a byte of 0x80
    // or more shifted by 24 would not fit a signed int. The bytes 00 00 01 2C give 300.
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
        // MPF offsets count from the byte order mark that follows the four bytes of the name, not
        // from the start of the file.
        std::uint8_t const* header = segment.payload + 4;
        // Skips the 8-byte header, the 2-byte entry count and two 12-byte directory entries, then
        // 8 bytes into the third, where the offset of the picture list stands. This assumes that
        // the directory directly follows the header and keeps that order.
        std::uint8_t const* entries = header + BigEndian32(header + 8 + 2 + 24 + 8);
        std::uint32_t const primarySize = BigEndian32(entries + 4);
        // List entries are 16 bytes long with the size at 4 and the offset at 8, so the second
        // picture's are at 20 and 24. Adding the header's position turns the offset into one from
        // the start of the file.
        std::size_t const start = static_cast<std::size_t>(header - file.data()) + BigEndian32(entries + 24);
        std::uint32_t const gainMapSize = BigEndian32(entries + 20);
        // The gain map must begin right where the primary ends and run to the last byte, with no
        // gap, overlap or trailing data.
        if (start != primarySize || start + gainMapSize != file.size()) {
            return std::nullopt;
        }
        std::string const tail(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
        Bytes iso;
        HEIC::JpegPointer const gainMap = HEIC::ParseJpeg(file.data() + start, gainMapSize);
        for (HEIC::JpegSegment const& part : gainMap ? gainMap->segments : std::vector<HEIC::JpegSegment>{}) {
            // The name has 27 characters; comparing 28 bytes includes the zero that ends it.
            if (part.marker == 0xFFE2 && std::memcmp(part.payload, "urn:iso:std:iso:ts:21496:-1", 28) == 0) {
                // A segment's length counts its own two bytes, which lie before the payload, so
                // the payload ends at length - 2.
                iso.assign(part.payload + 28, part.payload + part.length - 2);
            }
        }
        // The XMP text is everything from the gain map's first byte up to the closing tag, JPEG
        // bytes included, so it suits searching for attributes but is no clean XML. Without that
        // tag it is the whole gain map.
        return UltraHdrFile{DecodeGrey(file.data(), primarySize),
                            DecodeGrey(file.data() + start, gainMapSize),
                            tail.substr(0, tail.find("</x:xmpmeta>")), iso,
                            Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end())};
    }
    return std::nullopt;
}

void ExpectSameMetadata(HEIC::GainMapMetadata const& actual, HEIC::GainMapMetadata const& expected,
                        double tolerance) {
    // The checks are EXPECT and not ASSERT, so one run reports every number that differs, with its
    // channel.
    EXPECT_EQ(actual.multichannel, expected.multichannel);
    EXPECT_EQ(actual.useBaseColourSpace, expected.useBaseColourSpace);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual.gainMapMin[c], expected.gainMapMin[c], tolerance) << c;
        EXPECT_NEAR(actual.gainMapMax[c], expected.gainMapMax[c], tolerance) << c;
        EXPECT_NEAR(actual.gamma[c], expected.gamma[c], tolerance) << c;
        EXPECT_NEAR(actual.offsetSdr[c], expected.offsetSdr[c], tolerance) << c;
        EXPECT_NEAR(actual.offsetHdr[c], expected.offsetHdr[c], tolerance) << c;
    }
    EXPECT_NEAR(actual.hdrCapacityMin, expected.hdrCapacityMin, tolerance);
    EXPECT_NEAR(actual.hdrCapacityMax, expected.hdrCapacityMax, tolerance);
}

std::string CommandOutput(std::string const& command) {
    // Error output is dropped, so a command that is not installed yields an empty string, which
    // callers use to detect it. The exit status is not reported.
    std::unique_ptr<FILE, int (*)(FILE*)> const pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        output += buffer;
    }
    return output;
}

bool HasMpf(std::filesystem::path const& path) {
    Bytes const file = ReadBytes(path.string());
    // The explicit length of 6 keeps the zero inside the search string, which would otherwise end
    // after MPF. MM marks big-endian order, the one ReadUltraHdr reads.
    return std::string(file.begin(), file.end()).find(std::string("MPF\0MM", 6)) != std::string::npos;
}

} // namespace GainMapTests
