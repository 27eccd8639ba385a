#pragma once

// The display light of an HLG picture as BT.2100 defines it: the inverse OETF of each component, then the
// OOTF, the system gamma of the display's peak applied on the scene luminance, so that every component of
// a pixel is scaled alike and its hue stays. zimg applies its HLG OOTF otherwise and puts saturated colours
// a tenth to a third off it.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <memory>

namespace HEIC {

class HlgDisplayLight {
public:
    // For HLG R'G'B' in the given primaries, shown on a display whose peak is peakLuminance cd/m2.
    HlgDisplayLight(AVColorPrimaries primaries, double peakLuminance);
    ~HlgDisplayLight();
    HlgDisplayLight(HlgDisplayLight const&) = delete;
    HlgDisplayLight& operator=(HlgDisplayLight const&) = delete;

    // The scene light of a signal component (1.0 at 1.0, up to the overshoots to 1.5 that limited-range
    // Y'CbCr holds), through the table the frames take.
    float SceneLight(float signal) const;

    // Turns a frame of 32-bit float planar HLG R'G'B' (gbrpf32) into display light in BT.709 primaries,
    // 1.0 at the display's peak, in place. Colours outside BT.709 keep their negative components. Safe to
    // call from several threads at once.
    void Apply(AVFrame* frame) const;
    // The same for count rows from first on.
    void ApplyToRows(AVFrame* frame, int first, int count) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
