#pragma once

// The last step of the video SDR rendering: mapped linear light coded as 8-bit BT.709 Y'CbCr 4:2:0. It
// takes the place of a second zscale, which cost about as much processor time as the first one.

#include "hdr/SdrRendering.hpp"
#include "hdr/ToneMapping.hpp"

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

namespace HEIC {

class SdrSignalCoding {
public:
    // The output is limited or full range (not RGB); the chroma sits as CodedSiting(siting) says.
    SdrSignalCoding(SdrCoding coding, SdrOutput output, AVChromaLocation siting);
    ~SdrSignalCoding();
    SdrSignalCoding(SdrSignalCoding const&) = delete;
    SdrSignalCoding& operator=(SdrSignalCoding const&) = delete;

    // Where the chroma of a source sited so is coded: centred between the luma samples, on the top left
    // one (as BT.2020 streams often have it), or else left (as when none is stated).
    static AVChromaLocation CodedSiting(AVChromaLocation siting);

    // yuv420p for limited range, yuvj420p for full range, so that no conversion after it changes the range.
    static AVPixelFormat FormatOf(SdrOutput output);
    AVPixelFormat Format() const;

    // The coded signal (0 to 1) of linear light (1.0 at SDR white), through the table Code uses.
    float Signal(float light) const;

    // Tone maps a frame of 32-bit float planar RGB (gbrpf32) in BT.709 primaries in place and codes it
    // into signal, which gets its buffers, the light's properties and the output's colour tags. With a
    // displayLight the frame holds HLG signal, turned into light first. Each pair of rows is turned and
    // mapped just before it is coded, while it is in the processor's cache: mapping the whole frame first
    // and reading it back from memory cost as much again. Returns 0 or an FFmpeg error. Safe to call from
    // several threads at once.
    int Code(HlgDisplayLight const* displayLight, ToneMapping const& mapping, AVFrame* light,
             AVFrame* signal) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
