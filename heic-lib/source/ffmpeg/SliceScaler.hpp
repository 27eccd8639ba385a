#pragma once

#include "ffmpeg/FFmpegPointers.hpp"

namespace HEIC {

// Converts a frame as ConvertFrame does, but a horizontal slice of the result at a time, so that the whole
// converted picture is never held at once. Each slice's rows are those the whole-frame conversion gives:
// one scaler sees the whole source for every slice, also when the picture is scaled.
class SliceScaler {
public:
    // The source frame must outlive the scaler and hold refcounted buffers. Throws std::runtime_error
    // when the conversion cannot be set up.
    SliceScaler(AVFrame const& source, int width, int height, AVPixelFormat pixelFormat, AVColorRange range,
                AVColorSpace matrix);

    // Slices must start at multiples of this; only the last one may be shorter.
    int Alignment() const;

    // Writes the converted rows firstRow to firstRow + slice.height - 1 into slice, a frame of the converted
    // format and width with refcounted buffers. False when swscale fails.
    bool Convert(int firstRow, AVFrame const& slice);

private:
    AVFrame const& source;
    ScalerPointer scaler;
};

} // namespace HEIC
