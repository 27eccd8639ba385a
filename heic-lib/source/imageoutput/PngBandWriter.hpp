#pragma once

#include "common/ByteSink.hpp"
#include "exif/ImageMetadata.hpp"
#include "ffmpeg/PictureConversion.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <optional>

namespace HEIC {

// What a PNG output stores: RGB24, RGBA, GRAY8, their 16-bit forms RGB48BE, RGBA64BE and GRAY16BE, or PAL8
// (whose palette gives every byte its BGR8 colour, 3 bits red, 3 green, 2 blue, so that the pixels are BGR8
// bytes), at the zlib level and the size given.
struct PngLayout {
    AVPixelFormat pixelFormat = AV_PIX_FMT_RGB24;
    int compressionLevel = 0;
    int width = 0;
    int height = 0;
};

// The rows of the layout's picture that are converted, filtered and deflated as one band: a quarter of a
// megabyte of them, at least one.
int PngBandRows(PngLayout const& layout);

// True for the pixel formats a PNG layout may name.
bool PngStores(AVPixelFormat pixelFormat);

// The stored format of that depth: the 16-bit form of an 8-bit one (PAL8 has none), or the format itself.
AVPixelFormat SixteenBitForm(AVPixelFormat pixelFormat);

// Writes the picture (planar YUV or greyscale of any depth and subsampling that PictureConversion reads, with
// alpha for an RGBA layout) into sink as a PNG of the layout, a band of rows at a time: each band is
// converted (and scaled) to the stored pixels on the calling thread and deflated on a core nobody holds,
// a few bands at a time, so neither the converted picture nor the compressed file is ever held whole. The
// rows are those a conversion of the whole picture gives; colour premultiplied by alpha is divided by it. The
// metadata's chunks follow IHDR as WritePngWithMetadata puts them. The picture's chroma sits where the siting
// says, or else where its chroma location puts it. False when the sink fails (nothing is written after the
// failure); throws std::runtime_error when the layout is not one PNG stores or the picture cannot be
// converted.
bool WritePngInBands(AVFrame const& picture, AlphaSamples alpha, bool premultiplied, PngLayout const& layout,
                     ImageMetadata const& metadata, ByteSink const& sink,
                     std::optional<ChromaSiting> siting = std::nullopt);

} // namespace HEIC
