#pragma once

// A subsampled canvas with its chroma brought to every luma sample: what composing pictures whose chroma
// grids do not line up takes, since each chroma sample then sits on the pixel it belongs to.

#include "pipeline/ImageAssembly.hpp"

namespace HEIC {

// The canvas at 4:4:4 and its own depth: each chroma sample interpolated bilinearly from where the canvas's
// siting puts its chroma (edges repeated), rounded to nearest; luma and the colour description as they are.
PictureCanvas WithFullChroma(PictureCanvas const& canvas);

} // namespace HEIC
