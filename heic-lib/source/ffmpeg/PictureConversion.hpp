#pragma once

#include "ffmpeg/FFmpegPointers.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace HEIC {

// An 8-bit plane of straight alpha at the source's size: 0 transparent, 255 opaque.
struct AlphaSamples {
    std::uint8_t const* plane = nullptr;
    int stride = 0;
};

// Where each chroma sample of a planar picture sits in its block of luma samples, across and down, in half
// luma samples from the block's first one: 0 on it, 1 halfway, 2 on the second. Turns and odd crops of a
// subsampled picture also give -1 and -2 (before the block); chroma locations name neither, nor 2 across.
struct ChromaSiting {
    int across = 0;
    int down = 1;
};

// Where the rows of a band go: the band (a frame of the target format and width holding its rows, which the
// sink may change) and the index of its first row in the whole picture. False stops the conversion.
using BandSink = std::function<bool(AVFrame& band, int firstRow)>;

// Converts a planar picture (YUV or greyscale of 8 to 16 bits in any chroma subsampling, or planar GBR) to
// another format and size with zimg: every output sample is the value computed in floating point, rounded
// to nearest, with the chroma upsampled (bilinearly, from where the siting puts it) before
// the matrix is applied. The frame's range and matrix are read; an unspecified matrix is BT.601. The targets
// are packed RGB24, RGB48BE, RGBA, RGBA64BE, GRAY8, GRAY16BE and BGR8 (a byte per pixel, 3 bits red, 3 green,
// 2 blue), written a band of rows at a time, and planar YUV420P (full-range BT.601 with centred chroma, as
// JPEG stores it) or GBRP, written whole. Scaling is bilinear, its footprint widened when it shrinks.
class PictureConversion {
public:
    // The source frame (and the alpha plane, for targets with alpha) must outlive the conversion. Its chroma
    // sits where the siting says, or else where its chroma location puts it. Throws std::runtime_error when
    // the conversion cannot be set up.
    PictureConversion(AVFrame const& source, AlphaSamples alpha, int width, int height, AVPixelFormat target,
                      std::optional<ChromaSiting> siting = std::nullopt);
    ~PictureConversion();
    PictureConversion(PictureConversion const&) = delete;
    PictureConversion& operator=(PictureConversion const&) = delete;

    // True for the pixel formats the conversion writes.
    static bool Writes(AVPixelFormat target);

    // Writes the converted picture band by band, bandRows rows each (the last may be shorter); a packed
    // target with alpha has its colour divided by alpha first when premultiplied. False when the sink stopped
    // it; throws when zimg fails.
    bool ConvertInBands(int bandRows, bool premultiplied, BandSink const& sink);

    // The converted picture as a new frame of its own; throws when it cannot be had.
    FramePointer ConvertWhole();

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
