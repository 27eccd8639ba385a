#pragma once

// The SDR rendering of an HDR picture: FFmpeg's zscale (on zimg) for the matrices and for PQ's transfer and
// primaries, BT.2100's own HLG display light, and the tone mapping between the two halves.

#include "hdr/HdrSignal.hpp"
#include "hdr/HlgDisplayLight.hpp"
#include "hdr/ToneMapping.hpp"

#include <memory>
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

// The source's primaries and matrix (as FFmpeg numbers them) and its range (as zscale names it), the
// unspecified ones counted as what HDR always uses.
int PrimariesOf(HdrSource const& source);
int MatrixOf(HdrSource const& source);
char const* RangeOf(HdrSource const& source);

// How the SDR signal is coded: a 2.2 power for video (tagged BT.709, shown by displays of about that
// gamma), the sRGB curve for stills that carry an sRGB profile.
enum class SdrCoding { Gamma22, SRGB };

// How the rendered picture leaves the chain: BT.709 YUV in limited or full range, or RGB.
enum class SdrOutput { LimitedRangeYUV, FullRangeYUV, RGB };

// The rendering in three steps: the source's light as 32-bit float RGB in BT.709 primaries, 1.0 at the
// source's peak; the tone mapping of each such frame; and a filter chain that codes the mapped light as
// SDR. The light of PQ comes from the filter chain toLight; that of HLG (through the OOTF of a display of
// the source's peak) from displayLight, applied to what toLight gives: the float R'G'B' signal in the
// source's primaries. displayLight is null for PQ.
struct SdrRendering {
    std::string toLight;
    std::shared_ptr<HlgDisplayLight const> displayLight;
    std::shared_ptr<ToneMapping const> toneMapping;
    std::string toSignal;
};

SdrRendering SdrRenderingOf(HdrSource const& source, SdrCoding coding, SdrOutput output);

} // namespace HEIC
