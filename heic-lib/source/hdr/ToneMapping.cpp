#include "hdr/ToneMapping.hpp"

#include <algorithm>

namespace HEIC {

namespace {

// Below this share of reference white the picture is left as it is: shadows, skin and the colours of a
// scene lit at reference white keep their SDR values. A knee this low leaves the roll-off room enough
// that greys at twice reference white still stand three CIELAB L* apart and highlights up to the peak
// keep their steps; reference white itself comes out at 81% of SDR white (91% of the coded signal), as in
// the BT.2446 conversions, which put it at 90 to 96% of the signal.
constexpr float knee = 0.6f;

} // namespace

struct ToneMapping::IMPL {
    float scale = 1.0f;
    float peak = 1.0f;
    // The Möbius curve scale * (x + a) / (x + b), which meets the identity at the knee with slope 1 and
    // reaches 1 at the peak. None when the source goes no brighter than reference white.
    bool rollsOff = false;
    float curveScale = 1.0f, a = 0.0f, b = 0.0f;

    float Curve(float light) const;
    void MapPixel(float& red, float& green, float& blue) const;
};

float ToneMapping::IMPL::Curve(float light) const {
    if (light <= knee || !rollsOff) {
        return std::min(light, 1.0f);
    }
    return light >= peak ? 1.0f : curveScale * (light + a) / (light + b);
}

void ToneMapping::IMPL::MapPixel(float& red, float& green, float& blue) const {
    red *= scale;
    green *= scale;
    blue *= scale;
    float const luminance = Bt709Luminance(red, green, blue);
    // Also catches a NaN.
    if (!(luminance > 0.0f)) {
        red = green = blue = 0.0f;
        return;
    }
    if (float const lowest = std::min({red, green, blue}); lowest < 0.0f) {
        float const saturation = luminance / (luminance - lowest);
        red = luminance + saturation * (red - luminance);
        green = luminance + saturation * (green - luminance);
        blue = luminance + saturation * (blue - luminance);
    }
    float const highest = std::max({red, green, blue});
    if (highest > knee) {
        float const gain = Curve(highest) / highest;
        red *= gain;
        green *= gain;
        blue *= gain;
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
    for (int y = 0; y < frame->height; ++y) {
        auto* green = reinterpret_cast<float*>(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]);
        auto* blue = reinterpret_cast<float*>(frame->data[1] + std::ptrdiff_t(y) * frame->linesize[1]);
        auto* red = reinterpret_cast<float*>(frame->data[2] + std::ptrdiff_t(y) * frame->linesize[2]);
        for (int x = 0; x < frame->width; ++x) {
            impl->MapPixel(red[x], green[x], blue[x]);
        }
    }
}

} // namespace HEIC
