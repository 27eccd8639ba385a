#pragma once

// Small HEVC and AV1 streams made in the test with FFmpeg's libx265 and libaom encoders, so that decoding can
// be checked sample by sample on every layout the decoder produces.

#include "HEIC/ImageInfo.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <functional>
#include <optional>
#include <vector>

namespace PipelineTests {

struct SyntheticPicture {
    AVPixelFormat format;
    int width;
    int height;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVColorSpace matrix = AVCOL_SPC_BT709;
    // The sample of plane `plane` at (x, y) when given; SyntheticSample's triangle wave otherwise.
    std::function<unsigned(int plane, int x, int y)> pattern = {};
};

// The sample value of plane `plane` at (x, y), at the layout's bit depth: the picture's pattern, or a
// triangle wave.
unsigned SyntheticSample(SyntheticPicture const& picture, int plane, int x, int y);

// One losslessly coded picture as an Annex B stream in a tile buffer; nothing when libx265 is missing
// or refuses the layout.
std::optional<HEIC::TileBuffer> EncodeSyntheticPicture(SyntheticPicture const& picture);

// The same picture losslessly coded by libaom as the OBUs of one AV1 temporal unit (sequence header first);
// nothing when libaom is missing or refuses the layout.
std::optional<HEIC::TileBuffer> EncodeSyntheticAV1Picture(SyntheticPicture const& picture);

// Two pictures of a stream as two tiles: an intra picture, and a picture predicted from it with the
// stream's parameter sets in front, as every tile of a file carries them. Nothing when libx265 is missing.
std::optional<std::vector<HEIC::TileBuffer>> EncodePredictedPair(SyntheticPicture const& picture);

} // namespace PipelineTests
