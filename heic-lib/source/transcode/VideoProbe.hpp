#pragma once

#include "hdr/DolbyVision.hpp"
#include "transcode/VideoEncodingRules.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// The family of a movie's container: QuickTime (.mov, brand "qt  " or no file type box), ISO MP4 (any
// other brand), or neither.
enum class MovieContainer { QuickTime, MP4, Other };

// One video stream of a movie (cover pictures aside), which the video step converts on its own.
struct VideoTrack {
    int streamIndex = -1;
    // FFmpeg's name of the codec: "hevc", "h264".
    std::string codecName;
    // The size the container declares, and the larger (side by side) of that and the size the stream's
    // parameter sets give, which decoding allocates.
    VideoSize size;
    VideoSize codedSize;
    // 0 when the stream states none.
    std::int64_t bitRate = 0;
    VideoTiming timing;
    // The container or the stream's parameters name an HDR transfer (PQ or HLG).
    bool hdr = false;
    // The stream is MV-HEVC (spatial video): its sample entry carries a second, layered view (lhvC),
    // which FFmpeg does not decode.
    bool hasSecondView = false;
    // FFmpeg has a decoder for the stream.
    bool decodable = false;
    // The format's name as a person knows it ("AV1", "VP9", "VVC"), for messages.
    std::string format;
    // The stream's Dolby Vision configuration, which also decides its transfer.
    std::optional<DolbyVision> dolbyVision;
};

// What the video step learns from a movie's best video stream, and from all its video streams, before it
// decides how to convert it.
struct VideoProbe {
    std::string decoderName;
    MovieContainer container = MovieContainer::Other;
    // The best stream's declared and coded sizes, as VideoTrack's.
    VideoSize size;
    VideoSize codedSize;
    // 0 when the stream states none.
    std::int64_t bitRate = 0;
    // Every video stream in the movie's order.
    std::vector<VideoTrack> tracks;

    // Whether any video stream is HEVC, or AV1 that FFmpeg decodes, which makes the movie one to convert
    // to H.264.
    bool HoldsVideoToConvert() const;
    // The format of the first video stream that is neither converted nor playable as it is (VP8, VP9,
    // VVC, AV1 without a decoder, anything FFmpeg cannot decode), which leaves the movie unconverted.
    std::optional<std::string> UnconvertedFormat() const;
    // Whether any HEVC stream has its HDR rendered as SDR, or holds a second view that is left out.
    bool ConvertsHdr() const;
    bool LeavesOutSecondView() const;
    // The Dolby Vision configurations of the streams that are converted.
    std::vector<DolbyVision> DolbyVisionToConvert() const;
};

// Opens the movie with FFmpeg's demuxer. Throws "Cannot open the video file" when FFmpeg cannot read it,
// "FORMAT video is not converted" when its video is of a format FFmpeg cannot decode, and "No video stream
// found" when it holds no video.
VideoProbe ProbeVideo(std::string const& path);

} // namespace HEIC
