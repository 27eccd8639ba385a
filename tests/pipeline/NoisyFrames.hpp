#pragma once

#include "ffmpeg/FFmpegPointers.hpp"

#include <cstdint>
#include <vector>

// Frames for the suites that check conversions row by row, and the decoding of what they wrote.
namespace NoisyFrames {

// A 4:2:0 frame (4:2:0 with alpha for YUVA420P) of noise over a diagonal ramp, so that every row and every
// chroma row differs from its neighbours and a slice edge that reads the wrong source row shows. The alpha
// plane ramps from transparent at the left edge to opaque at the right one.
HEIC::FramePointer MakeNoisyFrame(AVPixelFormat format, int width, int height, AVColorRange range);

// The first frame FFmpeg's decoder for codec makes of the bytes; null when it makes none.
HEIC::FramePointer DecodeBytes(std::vector<std::uint8_t> const& bytes, AVCodecID codec);

} // namespace NoisyFrames
