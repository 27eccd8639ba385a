#pragma once

// The SDR rendering of an HDR picture, as a chain of FFmpeg filters (zscale on zimg, lutrgb).

#include "hdr/HdrSignal.hpp"

#include <string>

namespace HEIC {

// What the rendering needs to know of its source. Unspecified primaries, matrix and range count as what
// HDR always uses: BT.2020, its non-constant-luminance matrix, limited range.
struct HdrSource {
    HdrTransfer transfer = HdrTransfer::None;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    double peakLuminance = 0.0;
};

// How the SDR signal is coded: a 2.2 power for video (tagged BT.709, shown by displays of about that
// gamma), the sRGB curve for stills that carry an sRGB profile.
enum class SdrCoding { Gamma22, SRGB };

// How the rendered picture leaves the chain: BT.709 YUV in limited or full range, or RGB.
enum class SdrOutput { LimitedRangeYUV, FullRangeYUV, RGB };

// The filter description that renders the source as SDR with BT.709 primaries: light from the source's
// transfer (for HLG with the OOTF of a 1000 cd/m2 display), gamut mapped in linear light, reference white
// (203 cd/m2) at SDR white, highlights up to the source's peak rolled off into the top of the range.
std::string SdrRenderingFilter(HdrSource const& source, SdrCoding coding, SdrOutput output);

// The lutrgb expression that takes 16-bit linear light (65535 at peakLuminance) to the coded SDR value:
// unchanged up to a knee just below reference white, then a Möbius roll-off that reaches SDR white at
// the peak, so nothing below the peak clips and every highlight stays brighter than reference white.
std::string ToneCurveExpression(double peakLuminance, SdrCoding coding);

} // namespace HEIC
