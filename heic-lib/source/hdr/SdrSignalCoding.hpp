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
    // The output is limited or full range (not RGB); the chroma sits as siting says, left (as with an
    // unspecified siting) or centred between the luma samples.
    SdrSignalCoding(SdrCoding coding, SdrOutput output, AVChromaLocation siting);
    ~SdrSignalCoding();
    SdrSignalCoding(SdrSignalCoding const&) = delete;
    SdrSignalCoding& operator=(SdrSignalCoding const&) = delete;

    // yuv420p for limited range, yuvj420p for full range, so that no conversion after it changes the range.
    AVPixelFormat Format() const;

    // The coded signal (0 to 1) of linear light (1.0 at SDR white), through the table Code uses.
    float Signal(float light) const;

    // Tone maps a frame of 32-bit float planar RGB (gbrpf32) in BT.709 primaries in place and codes it
    // into signal, which gets its buffers, the light's properties and the output's colour tags. Each pair
    // of rows is mapped just before it is coded, while it is in the processor's cache: mapping the whole
    // frame first and reading it back from memory cost as much again. Returns 0 or an FFmpeg error. Safe
    // to call from several threads at once.
    int Code(ToneMapping const& mapping, AVFrame* light, AVFrame* signal) const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
