#pragma once

#include "transcode/VideoEncodingRules.hpp"

#include <cstdint>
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
    VideoSize size;
    // 0 when the stream states none.
    std::int64_t bitRate = 0;
    // The container or the stream's parameters name an HDR transfer (PQ or HLG).
    bool hdr = false;
    // The stream is MV-HEVC (spatial video): its sample entry carries a second, layered view (lhvC),
    // which FFmpeg does not decode.
    bool hasSecondView = false;
};

// What the video step learns from a movie's best video stream, and from all its video streams, before it
// decides how to convert it.
struct VideoProbe {
    std::string decoderName;
    MovieContainer container = MovieContainer::Other;
    VideoSize size;
    // 0 when the stream states none.
    std::int64_t bitRate = 0;
    // Every video stream in the movie's order.
    std::vector<VideoTrack> tracks;

    // Whether any video stream is HEVC, which makes the movie one to convert.
    bool HoldsHEVC() const;
    // Whether any HEVC stream has its HDR rendered as SDR, or holds a second view that is left out.
    bool ConvertsHdr() const;
    bool LeavesOutSecondView() const;
};

// Opens the movie with FFmpeg's demuxer. Throws "Cannot open the video file" when FFmpeg cannot read it
// and "No video stream found" when it holds no decodable video.
VideoProbe ProbeVideo(std::string const& path);

} // namespace HEIC
