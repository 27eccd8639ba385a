#pragma once

#include "HEIC/Transcode.hpp"
#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoProbe.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace HEIC {

// The engine's settings for each video stream of a movie converted to H.264. Its streams may differ in
// size and codec (a motion photo's video beside its full-size top shots): each HEVC or other stream is
// encoded at its own scaled size and bit rate, an H.264 stream is copied as it is.
class VideoStreamPlan {
public:
    // Throws "The video picture of W x H pixels exceeds 16384 x 16384" for a stream that declares an absurd
    // picture, which decoding would allocate, and "The video has no usable picture size" for one that
    // scales to none.
    VideoStreamPlan(std::vector<VideoTrack> const& tracks, std::uint32_t quality, float downscale,
                    H264Encoder const& encoder);
    ~VideoStreamPlan();
    VideoStreamPlan(VideoStreamPlan const&) = delete;
    VideoStreamPlan& operator=(VideoStreamPlan const&) = delete;

    // Valid while the plan lives: the filters are its own texts.
    std::span<VideoStreamOptions const> Streams() const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
