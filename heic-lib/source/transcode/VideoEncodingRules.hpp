#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

struct VideoSize {
    int width = 0;
    int height = 0;
};

// The picture size of a converted video. At downscale 0 it is the source's own size, an odd side made even
// by dropping its last line. Otherwise the width is divided by 2 to the power downscale / 2 and rounded
// down to a multiple of widthMultiple (even at least), and the height follows the aspect ratio to the
// nearest even number, so it is off by at most one pixel. Nothing for a source without a size or a
// downscale that leaves no picture.
std::optional<VideoSize> ScaledVideoSize(VideoSize source, float downscale, int widthMultiple);

// The filter that turns the decoded picture of the source size into the output size: a crop of the odd
// lines when the sizes differ by those alone, a scale otherwise, and nothing ("") when they are equal.
std::string VideoSizeFilter(VideoSize source, VideoSize output);

// The encoder's bit rate: the source's rate scaled by the area ratio and by quality, twice the source's
// rate at quality 100; 0 when the source states no rate, which leaves the choice to the engine.
std::int64_t TargetVideoBitRate(std::uint32_t quality, VideoSize output, VideoSize source,
                                std::int64_t sourceBitRate);

// The H.264 encoder to use, the pixel format forced on the decoder for it (-1: leave it) and the multiple
// its picture width must have when the picture is resampled anyway.
struct H264Encoder {
    char const* name;
    int decoderPixelFormat;
    int widthMultiple;
};

// The platform's hardware encoder when FFmpeg offers one, otherwise libx264 with planar YUV 4:2:0.
H264Encoder ChooseH264Encoder();

} // namespace HEIC
