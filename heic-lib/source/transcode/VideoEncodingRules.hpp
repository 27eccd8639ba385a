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

// How fast a stream's pictures come and how long it lasts, in seconds; 0 for what the stream does not say.
struct VideoTiming {
    double frameRate = 0.0;
    double duration = 0.0;
};

// What the encoder is asked for: the average bit rate (0 leaves the encoder its own constant quality), the
// peak rate and buffer its rate control keeps to (0: none) and the H.264 level it writes (0: its own
// choice).
struct VideoRate {
    std::int64_t bitRate = 0;
    std::int64_t maxBitRate = 0;
    std::int64_t bufferSize = 0;
    int level = 0;
};

// The encoder's rates for an output of this size. The level is the lowest whose limits hold the output
// size at the stream's frame rate. The peak is the source's rate scaled by the area ratio, doubled, and
// never above the level's rate; the average is quality per cent of it (quality 0 counts as 1, above 100
// as 100), so twice the source's rate at quality 100 as long as the level allows. A clip shorter than a
// second also keeps to the peak, with a buffer of its length (within the level's). A source that states
// no rate leaves the average to the encoder.
VideoRate TargetVideoRate(std::uint32_t quality, VideoSize output, VideoSize source,
                          std::int64_t sourceBitRate, VideoTiming timing);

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
