#include "hdr/ToneMapping.hpp"

#include "common/WideVectors.hpp"

#include <algorithm>

namespace HEIC {

namespace {

// Below this share of reference white the picture is left as it is: shadows, skin and the colours of a
// scene lit at reference white keep their SDR values. A knee this low leaves the roll-off room enough
// that greys at twice reference white still stand three CIELAB L* apart and highlights up to the peak
// keep their steps; reference white itself comes out at 81% of SDR white (91% of the coded signal), as in
// the BT.2446 conversions, which put it at 90 to 96% of the signal. Reference white at SDR white itself
// would leave nothing above it but clipping. A higher knee trades the steps for white: at 0.65 reference
// white shows at 86% but white and light grey at twice reference white stand only 2.8 L* apart, at 0.7
// 2.4.
constexpr float knee = 0.6f;

} // namespace

struct ToneMapping::IMPL {
    float scale = 1.0f;
    float peak = 1.0f;
    // The Möbius curve scale * (x + a) / (x + b), which meets the identity at the knee with slope 1 and
    // reaches 1 at the peak. None when the source goes no brighter than reference white.
    bool rollsOff = false;
    float curveScale = 1.0f, a = 0.0f, b = 0.0f;
    // Where MapRow takes the curve: from the knee to the peak, or nowhere (only clipping above SDR white)
    // without a roll-off.
    float rollOffStart = 1.0f;
    float rollOffEnd = 0.0f;

    float Curve(float light) const;
    void MapRow(float* __restrict red, float* __restrict green, float* __restrict blue, int width) const;
};

float ToneMapping::IMPL::Curve(float light) const {
    if (light <= knee || !rollsOff) {
        return std::min(light, 1.0f);
    }
    return light >= peak ? 1.0f : curveScale * (light + a) / (light + b);
}

// Every step is computed for every pixel, the divisions too, and the cases are chosen by selection rather
// than by branches, so that the compiler maps a row several pixels at a time: with a branch per pixel, the
// mapping took a quarter of a 1080p HLG conversion's processor time.
HEIC_WIDE_VECTORS void ToneMapping::IMPL::MapRow(float* __restrict red, float* __restrict green,
                                                 float* __restrict blue, int width) const {
    for (int x = 0; x < width; ++x) {
        float r = red[x] * scale, g = green[x] * scale, bl = blue[x] * scale;
        float const luminance = Bt709Luminance(r, g, bl);
        float const lowest = std::min(std::min(r, g), bl);
        float const towardLuminance = luminance / (luminance - lowest);
        float const saturation = lowest < 0.0f ? towardLuminance : 1.0f;
        r = luminance + saturation * (r - luminance);
        g = luminance + saturation * (g - luminance);
        bl = luminance + saturation * (bl - luminance);
        float const highest = std::max(std::max(r, g), bl);
        float const moebius = curveScale * (highest + a) / (highest + b);
        float const mapped = highest < rollOffEnd ? moebius : 1.0f;
        float const ratio = mapped / highest;
        float const gain = highest > rollOffStart ? ratio : 1.0f;
        // Black stays black, and so does a NaN, whose comparison is false.
        float const litGain = luminance > 0.0f ? gain : 0.0f;
        red[x] = r * litGain;
        green[x] = g * litGain;
        blue[x] = bl * litGain;
    }
}

ToneMapping::ToneMapping(double peak) : impl(std::make_unique<IMPL>()) {
    impl->scale = float(peak);
    impl->peak = float(peak);
    if (peak > 1.0) {
        double const j = knee;
        double const a = -j * j * (peak - 1.0) / (j * j - 2.0 * j + peak);
        double const b = (j * j - 2.0 * j * peak + peak) / (peak - 1.0);
        impl->rollsOff = true;
        impl->rollOffStart = knee;
        impl->rollOffEnd = float(peak);
        impl->curveScale = float((b * b + 2.0 * b * j + j * j) / (b - a));
        impl->a = float(a);
        impl->b = float(b);
    }
}

ToneMapping::~ToneMapping() = default;

double ToneMapping::Curve(double light) const {
    return impl->Curve(float(light));
}

void ToneMapping::Apply(AVFrame* frame) const {
    ApplyToRows(frame, 0, frame->height);
}

void ToneMapping::ApplyToRows(AVFrame* frame, int first, int count) const {
    for (int y = first; y < first + count; ++y) {
        auto* green = reinterpret_cast<float*>(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]);
        auto* blue = reinterpret_cast<float*>(frame->data[1] + std::ptrdiff_t(y) * frame->linesize[1]);
        auto* red = reinterpret_cast<float*>(frame->data[2] + std::ptrdiff_t(y) * frame->linesize[2]);
        impl->MapRow(red, green, blue, frame->width);
    }
}

} // namespace HEIC
