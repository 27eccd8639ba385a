#pragma once

// Frames whose pictures count their release, so that a test of the engine's threads sees every frame let
// go, on whichever thread lets go of it last.

#include "ffmpeg/FFmpegPointers.hpp"

#include <atomic>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace CountedFrames {

inline void ReleasePicture(void* released, std::uint8_t* data) {
    av_free(data);
    ++*static_cast<std::atomic<int>*>(released);
}

// A square frame numbered `number` (its pts) holding one picture of `size` bytes, whose release adds one
// to released; the caller fills the picture and lays out its planes.
inline HEIC::FramePointer FrameWithPicture(std::int64_t number, AVPixelFormat format, int side, int size,
                                           std::atomic<int>& released) {
    HEIC::FramePointer frame(av_frame_alloc());
    auto* picture = static_cast<std::uint8_t*>(av_malloc(size));
    if (!frame || !picture) {
        av_free(picture);
        throw std::runtime_error("no frame");
    }
    frame->buf[0] = av_buffer_create(picture, size, ReleasePicture, &released, 0);
    if (!frame->buf[0]) {
        av_free(picture);
        throw std::runtime_error("no frame");
    }
    frame->data[0] = picture;
    frame->format = format;
    frame->width = side;
    frame->height = side;
    frame->pts = number;
    return frame;
}

// 0, 1, ... count - 1.
inline std::vector<std::int64_t> FirstNumbers(std::size_t count) {
    std::vector<std::int64_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

} // namespace CountedFrames
