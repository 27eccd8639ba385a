#pragma once

// Alpha arithmetic on 8-bit RGBA frames, in place.

extern "C" {
#include <libavutil/frame.h>
}

namespace HEIC {

// Divides premultiplied colour by its alpha; fully transparent pixels keep colour 0.
void Unpremultiply(AVFrame& rgba);

// Lays the picture over white and makes it opaque, for outputs that keep no alpha.
void ComposeOverWhite(AVFrame& rgba);

} // namespace HEIC
