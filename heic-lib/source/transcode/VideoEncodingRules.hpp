#pragma once

#include <cstdint>
#include <optional>

namespace HEIC {

struct VideoSize {
    int width = 0;
    int height = 0;
};

// The picture size of a converted video: the width divided by 2 to the power downscale / 2 and rounded
// down to a multiple of 16, the height following the aspect ratio rounded down to an even number, and the
// width adjusted back to it. Nothing for a source without a size or a downscale that leaves no picture.
std::optional<VideoSize> ScaledVideoSize(VideoSize source, float downscale);

// The encoder's bit rate: the source's rate scaled by the area ratio and by quality, twice the source's
// rate at quality 100; 0 when the source states no rate, which leaves the choice to the engine.
std::int64_t TargetVideoBitRate(std::uint32_t quality, VideoSize output, VideoSize source,
                                std::int64_t sourceBitRate);

// The H.264 encoder to use and the pixel format forced on the decoder for it (-1: leave it).
struct H264Encoder {
    char const* name;
    int decoderPixelFormat;
};

// The platform's hardware encoder when FFmpeg offers one, otherwise libx264 with planar YUV 4:2:0.
H264Encoder ChooseH264Encoder();

} // namespace HEIC
