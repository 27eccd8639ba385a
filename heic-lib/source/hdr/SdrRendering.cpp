#include "hdr/SdrRendering.hpp"

#include <algorithm>
#include <cstdio>

namespace HEIC {

namespace {

// Below this share of reference white the picture is left as it is; the roll-off above it leaves room
// for highlights while reference white itself still shows within a few per cent of SDR white.
constexpr double knee = 0.85;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The Möbius curve (a x + b) / (c x + d) that meets the identity at the knee with slope 1 and reaches 1
// at the peak, written as scale * (x + a) / (x + b); peak is relative to reference white and above 1.
struct MobiusCurve {
    double scale, a, b;
};

MobiusCurve RollOffTo(double peak) {
    double const j = knee;
    double const a = -j * j * (peak - 1.0) / (j * j - 2.0 * j + peak);
    double const b = (j * j - 2.0 * j * peak + peak) / (peak - 1.0);
    return {(b * b + 2.0 * b * j + j * j) / (b - a), a, b};
}

// Register 1 holds the mapped light, relative to SDR white.
std::string MappedLight(double peak) {
    std::string light = "st(0,val*";
    light += Number(peak / 65535.0);
    light += ")";
    if (peak <= 1.0) {
        light += ";st(1,ld(0))";
        return light;
    }
    MobiusCurve const curve = RollOffTo(peak);
    light += ";st(1,if(lte(ld(0),";
    light += Number(knee);
    light += "),ld(0),";
    light += Number(curve.scale);
    light += "*(ld(0)+(";
    light += Number(curve.a);
    light += "))/(ld(0)+(";
    light += Number(curve.b);
    light += "))))";
    return light;
}

std::string CodedValue(SdrCoding coding) {
    if (coding == SdrCoding::Gamma22) {
        return "65535*pow(min(ld(1),1),1/2.2)";
    }
    return "st(2,min(ld(1),1));65535*if(lte(ld(2),0.0031308),12.92*ld(2),1.055*pow(ld(2),1/2.4)-0.055)";
}

int PrimariesOf(HdrSource const& source) {
    return source.primaries == AVCOL_PRI_UNSPECIFIED ? AVCOL_PRI_BT2020 : source.primaries;
}

int MatrixOf(HdrSource const& source) {
    return source.matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : source.matrix;
}

char const* RangeOf(HdrSource const& source) {
    return source.range == AVCOL_RANGE_JPEG ? "full" : "limited";
}

int TransferOf(HdrSource const& source) {
    return source.transfer == HdrTransfer::PQ ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
}

// 16-bit linear RGB in BT.709 primaries, 65535 at the peak (npl): zimg applies the HLG OOTF for the
// display of that peak and maps the gamut in linear light. Colours outside BT.709 clip per channel.
std::string Linearise(HdrSource const& source) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "zscale=rin=%s:pin=%d:tin=%d:min=%d:npl=%s:t=linear:p=bt709,format=gbrp16le",
                  RangeOf(source), PrimariesOf(source), TransferOf(source), MatrixOf(source),
                  Number(source.peakLuminance).c_str());
    return text;
}

// The coded RGB is only re-matrixed: the transfer and primaries given in and out are the same.
std::string ToYUV(SdrOutput output) {
    return output == SdrOutput::FullRangeYUV
               ? ",zscale=tin=bt709:t=bt709:pin=bt709:p=bt709:m=bt709:r=full"
               : ",zscale=tin=bt709:t=bt709:pin=bt709:p=bt709:m=bt709:r=limited";
}

} // namespace

std::string ToneCurveExpression(double peakLuminance, SdrCoding coding) {
    std::string expression = MappedLight(peakLuminance / referenceWhiteLuminance);
    expression += ";";
    expression += CodedValue(coding);
    return expression;
}

std::string SdrRenderingFilter(HdrSource const& source, SdrCoding coding, SdrOutput output) {
    std::string const curve = ToneCurveExpression(source.peakLuminance, coding);
    std::string filter = Linearise(source);
    for (char const* channel : {",lutrgb=r='", "':g='", "':b='"}) {
        filter += channel;
        filter += curve;
    }
    filter += "'";
    if (output != SdrOutput::RGB) {
        filter += ToYUV(output);
    }
    return filter;
}

} // namespace HEIC
