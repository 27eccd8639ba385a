#pragma once

// One row of pixels as a gbrpf32 frame, for the per-pixel steps of the HDR rendering, which change frames
// in place.

#include "ffmpeg/FFmpegPointers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// The pixels (red, green, blue) after apply has changed a one-row gbrpf32 frame of them.
template <typename Number, typename Apply>
std::vector<std::array<Number, 3>> ThroughRow(std::vector<std::array<Number, 3>> const& pixels,
                                              Apply const& apply) {
    HEIC::FramePointer frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_GBRPF32LE;
    frame->width = static_cast<int>(pixels.size());
    frame->height = 1;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    auto plane = [&frame](int index) { return reinterpret_cast<float*>(frame->data[index]); };
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        plane(2)[x] = static_cast<float>(pixels[x][0]);
        plane(0)[x] = static_cast<float>(pixels[x][1]);
        plane(1)[x] = static_cast<float>(pixels[x][2]);
    }
    apply(frame.get());
    std::vector<std::array<Number, 3>> changed;
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        changed.push_back({plane(2)[x], plane(0)[x], plane(1)[x]});
    }
    return changed;
}
