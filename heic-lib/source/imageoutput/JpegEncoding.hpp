#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <vector>

namespace HEIC {

// Codes the samples (8-bit 4:2:0 planes of JPEG's own kind: full-range BT.601 with centred chroma) as a
// baseline JPEG with libjpeg, quantized with the tables jpeg_set_quality makes for the quality (0 to 100; a
// negative one keeps libjpeg's default of 75), DC entries included, and written with the standard Huffman
// tables. The samples go in as they are, without a colour conversion of libjpeg's. A picture tall enough is
// coded in bands of whole rows of MCUs on the cores nobody holds, and the bands are joined at restart
// markers (JpegRestartBands.hpp): every block is coded as in the whole picture. A JFIF marker is written only
// when asked for. Throws when the samples are of another kind or libjpeg fails.
std::vector<std::uint8_t> EncodeJpeg(AVFrame const& samples, int quality, bool jfif);

} // namespace HEIC
