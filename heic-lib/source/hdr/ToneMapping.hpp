#pragma once

// The per-pixel step of the SDR rendering: linear BT.709 light from an HDR source, brought into the SDR
// range without changing any pixel's hue.

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

namespace HEIC {

// The BT.709 luminance of linear light.
constexpr float Bt709Luminance(float red, float green, float blue) {
    return 0.2126f * red + 0.7152f * green + 0.0722f * blue;
}

class ToneMapping {
public:
    // The light comes in with 1.0 at peak, the brightest the source goes relative to reference white
    // (203 cd/m2).
    explicit ToneMapping(double peak);
    ~ToneMapping();
    ToneMapping(ToneMapping const&) = delete;
    ToneMapping& operator=(ToneMapping const&) = delete;

    // The SDR light (1.0 at SDR white) of light relative to reference white: unchanged up to a knee below
    // reference white, then rolling off smoothly to reach SDR white at the peak, and SDR white beyond.
    double Curve(double light) const;

    // Maps every pixel of a frame of 32-bit float planar RGB (gbrpf32) in place. A colour outside BT.709
    // is first desaturated toward its own luminance just enough to lose its negative component; then the
    // brightest of the three components goes through the curve and all three are scaled alike, so that
    // the hue stays and no component passes SDR white. Safe to call from several threads at once.
    void Apply(AVFrame* frame) const;
    // The same for count rows from first on.
    void ApplyToRows(AVFrame* frame, int first, int count) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
