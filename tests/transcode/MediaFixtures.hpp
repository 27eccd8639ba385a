#pragma once

// Small media files made through FFmpeg for the engine's tests, and readers that look at what the engine
// wrote with FFmpeg's own demuxers and decoders.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

namespace MediaFixtures {

// Throws std::runtime_error naming what failed when result is negative (an FFmpeg failure).
void Check(int result, char const* what);

template <typename T> T* Checked(T* object, char const* what) {
    if (!object) {
        throw std::runtime_error(std::string(what) + " failed");
    }
    return object;
}

// Sends frame (null: the end of the stream) to the encoder and writes every packet it gives, each one
// frame long.
void WritePackets(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* output, AVStream* stream);

// Writes frames of 64 x 32 pixels whose top-left quadrant is bright and the rest dark, so that every
// quarter turn shows in which quadrant ends up bright. The container comes from the path's extension;
// rotation is the counter-clockwise angle of a display matrix for the stream. Throws std::runtime_error
// when FFmpeg fails.
void WriteClip(std::filesystem::path const& path, int frames, std::optional<double> rotation = std::nullopt,
               char const* encoder = "mpeg4");

// The same clip (MPEG-4 video) with a mono 16-bit PCM audio track of 48 kHz.
void WriteClipWithPCMAudio(std::filesystem::path const& path, int frames);

// Writes an HEVC clip of any size through libx265, with the same pattern. x265 codes 4:2:0 only at even
// sides, so a clip with an odd side is coded in 4:4:4.
void WriteHEVCClip(std::filesystem::path const& path, int frames, int width, int height);

// Writes seconds of FFmpeg's generated source (a filter chain such as "testsrc2=size=640x360:rate=30") as an
// HEVC clip through the ffmpeg command's libx265 with the extra options; false when ffmpeg fails or is
// missing.
bool WriteGeneratedHEVCClip(std::filesystem::path const& path, std::string const& source, double seconds,
                            std::string const& options);

using Tags = std::map<std::string, std::string>;

// A 64 x 32 HEVC clip with the movie's and the video stream's tags, written as FFmpeg's muxer for the
// path's container writes them.
void WriteTaggedHEVCClip(std::filesystem::path const& path, int frames, Tags const& movieTags,
                         Tags const& streamTags);

// The tags FFmpeg's demuxer reads from the movie, and from its first stream of the type.
Tags ReadMovieTags(std::filesystem::path const& path);
Tags ReadStreamTags(std::filesystem::path const& path, AVMediaType type);

struct StreamInfo {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    int width = 0;
    int height = 0;
    std::string pixelFormat;
    double duration = 0.0;
    std::int64_t frames = 0;
    std::optional<double> rotation;
};

std::vector<StreamInfo> ProbeStreams(std::filesystem::path const& path);
StreamInfo const* FindStream(std::vector<StreamInfo> const& streams, AVMediaType type);
// The result points into the list, which must outlive it.
StreamInfo const* FindStream(std::vector<StreamInfo>&& streams, AVMediaType type) = delete;
// Frames the first video stream declares; -1 without a video stream.
std::int64_t VideoFrameCount(std::filesystem::path const& path);

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
};

// The first picture of the best video stream, as 8-bit gray.
GrayImage DecodeFirstFrame(std::filesystem::path const& path);
GrayImage Resized(GrayImage const& image, int width, int height);
GrayImage RotatedClockwise(GrayImage const& image);
double MeanAbsoluteDifference(GrayImage const& a, GrayImage const& b);

enum class Quadrant { TopLeft, TopRight, BottomLeft, BottomRight };
Quadrant BrightestQuadrant(GrayImage const& image);

// A fresh folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::filesystem::path operator/(std::string const& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};

} // namespace MediaFixtures
