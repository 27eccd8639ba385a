#include "hdr/SdrRendering.hpp"

#include <cstdio>

namespace HEIC {

int PrimariesOf(HdrSource const& source) {
    return source.primaries == AVCOL_PRI_UNSPECIFIED ? AVCOL_PRI_BT2020 : source.primaries;
}

int MatrixOf(HdrSource const& source) {
    return source.matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : source.matrix;
}

char const* RangeOf(HdrSource const& source) {
    return source.range == AVCOL_RANGE_JPEG ? "full" : "limited";
}

namespace {

// Float keeps what BT.709 cannot hold (negative components of BT.2020 colours, PQ light above the peak)
// for the tone mapping to bring in, rather than clipping it channel by channel. zimg scales PQ's light to
// 1.0 at npl.
std::string ToLight(HdrSource const& source) {
    char text[192];
    if (source.transfer == HdrTransfer::PQ) {
        std::snprintf(text, sizeof text,
                      "zscale=rin=%s:pin=%d:tin=%d:min=%d:npl=%.9g:t=linear:p=bt709,format=gbrpf32le",
                      RangeOf(source), PrimariesOf(source), AVCOL_TRC_SMPTE2084, MatrixOf(source),
                      source.peakLuminance);
        return text;
    }
    // The same transfer and primaries out as in: zimg only turns the Y'CbCr into R'G'B'.
    std::snprintf(text, sizeof text, "zscale=rin=%s:pin=%d:tin=%d:min=%d:p=%d:t=%d,format=gbrpf32le",
                  RangeOf(source), PrimariesOf(source), AVCOL_TRC_ARIB_STD_B67, MatrixOf(source),
                  PrimariesOf(source), AVCOL_TRC_ARIB_STD_B67);
    return text;
}

std::shared_ptr<HlgDisplayLight const> DisplayLightOf(HdrSource const& source) {
    if (source.transfer == HdrTransfer::PQ) {
        return nullptr;
    }
    return std::make_shared<HlgDisplayLight const>(static_cast<AVColorPrimaries>(PrimariesOf(source)),
                                                   source.peakLuminance);
}

std::string ToSignal(SdrCoding coding, SdrOutput output) {
    std::string signal = "zscale=tin=linear:pin=bt709:p=bt709:m=bt709:t=";
    signal += coding == SdrCoding::Gamma22 ? std::to_string(AVCOL_TRC_GAMMA22) : "iec61966-2-1";
    // RGB is always full range.
    signal += output == SdrOutput::LimitedRangeYUV ? ":r=limited" : ":r=full";
    return signal;
}

} // namespace

SdrRendering SdrRenderingOf(HdrSource const& source, SdrCoding coding, SdrOutput output) {
    return {ToLight(source), DisplayLightOf(source),
            std::make_shared<ToneMapping const>(source.peakLuminance / referenceWhiteLuminance),
            ToSignal(coding, output)};
}

} // namespace HEIC
