#pragma once

#include "transcode/VideoEncodingRules.hpp"

#include <cstdint>
#include <string>

namespace HEIC {

// The family of a movie's container: QuickTime (.mov, brand "qt  " or no file type box), ISO MP4 (any
// other brand), or neither.
enum class MovieContainer { QuickTime, MP4, Other };

// What the video step learns from a movie's best video stream before it decides how to convert it.
struct VideoProbe {
    std::string decoderName;
    MovieContainer container = MovieContainer::Other;
    VideoSize size;
    // 0 when the stream states none.
    std::int64_t bitRate = 0;
    // The container or the stream's parameters name an HDR transfer (PQ or HLG).
    bool hdr = false;
};

// Opens the movie with FFmpeg's demuxer. Throws "Cannot open the video file" when FFmpeg cannot read it
// and "No video stream found" when it holds no decodable video.
VideoProbe ProbeVideo(std::string const& path);

} // namespace HEIC
