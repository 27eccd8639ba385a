#pragma once

#include "driver/VideoAdmission.hpp"

#include <cstdint>

namespace HEIC {

// The peak memory, in bytes, that converting one HEVC video to H.264 adds to the process, from the sizes
// it is decoded and encoded at, the threads of its decoder and encoder, and the copies of its HDR
// rendering.
std::uint64_t EstimateVideoPeak(VideoShape const& shape, VideoThreads const& threads);

} // namespace HEIC
