#pragma once

// A HEIF file made in the test, converted to PNG by the library as a user's batch converts it.

#include "HEIFFixture.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

namespace PipelineTests {

// The file's bytes converted to PNG (quality 90) and decoded; null when no PNG came out.
HEIC::FramePointer ConvertedToPng(Bytes const& file);

} // namespace PipelineTests
