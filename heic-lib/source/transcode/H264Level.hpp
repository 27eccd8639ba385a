#pragma once

#include "transcode/VideoEncodingRules.hpp"

#include <cstdint>
#include <optional>

namespace HEIC {

// An H.264 level as a decoder reads it: its number (level_idc, 10 times the level) and the most a High
// profile stream of that level may carry, in bits per second and bits of coded picture buffer.
struct H264Level {
    int idc = 0;
    std::int64_t maxBitRate = 0;
    std::int64_t maxBufferSize = 0;

    // The lowest level whose frame size, picture sides and macroblock rate hold pictures of this size at
    // this frame rate (a rate of 0 or less, unknown, checks the size alone); nothing when even the highest
    // level does not.
    static std::optional<H264Level> LowestFor(VideoSize size, double frameRate);
    // The highest level there is, whose rates bound any stream.
    static H264Level Highest();
};

} // namespace HEIC
