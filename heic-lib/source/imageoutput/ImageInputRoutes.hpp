#pragma once

#include "HEIC/Converter.hpp"
#include "HEIC/ThumbnailSize.hpp"
#include "HEIC/Transcode.hpp"
#include "imageoutput/ImageOutcome.hpp"

#include <string>

namespace HEIC {

// JPEG and PNG files, also ones with a HEIC name, are copied, rewritten or re-encoded through the
// transcoding engine instead of being decoded as HEIC.

// A JPEG input: copied when a JPEG of high quality is asked for with EXIF kept; rewritten without its Exif
// segment when that segment names no orientation; otherwise re-encoded upright and, for a thumbnail,
// fitted into its size. Failures report " - Conversion Failed" and throw.
void ConvertJpegInput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                      Converter::ConversionParams const& params, ThumbnailSize size);

// A PNG input: copied when PNG is asked for, re-encoded as a JPEG when JPEG is, and for a thumbnail
// re-encoded in the asked format fitted into its size. Failures report "Conversion failed" and throw.
void ConvertPngInput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                     Converter::ConversionParams const& params, ThumbnailSize size);

// The filter description of a re-encoded JPEG input: the rotation that shows the orientation upright,
// then the thumbnail scale when a size is asked for; empty when there is neither.
struct JpegInputFilters {
    std::string description;
    // The rotation is a transpose, so the output's width and height trade places.
    bool transposed = false;
};
JpegInputFilters MakeJpegInputFilters(int orientation, ThumbnailSize size);

// The engine's options for the two re-encode routes: for a JPEG, raw full-range 4:2:0 samples, which libjpeg
// codes at the asked quality afterwards; for a PNG, "png" with a palette below quality 51. filter is borrowed
// and may be null.
TranscodeOptions JpegInputTranscodeOptions(Converter::ConversionParams const& params, char const* filter,
                                           bool swapDimensions);
TranscodeOptions PngInputTranscodeOptions(Converter::ConversionParams const& params, char const* filter);

} // namespace HEIC
