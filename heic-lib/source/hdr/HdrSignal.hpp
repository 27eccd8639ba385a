#pragma once

// Which pictures are HDR, and how bright they go.

extern "C" {
#include <libavformat/avformat.h>
}

namespace HEIC {

enum class HdrTransfer { None, PQ, HLG };

// The two HDR transfers phones and cameras record: SMPTE ST 2084 (PQ, HDR10) and ARIB STD-B67 (HLG).
HdrTransfer HdrTransferOf(AVColorTransferCharacteristic transfer);

// The HDR reference white (diffuse white, BT.2408): where SDR white goes.
inline constexpr double referenceWhiteLuminance = 203.0;

// The brightest the picture goes, in cd/m2. HLG is relative to its display, whose nominal peak is 1000
// cd/m2; PQ is absolute and states its brightest pixel (content light level) or its mastering display's
// peak in the frame or the stream, and otherwise counts as graded for a 1000 cd/m2 display, as most is.
double PeakLuminance(HdrTransfer transfer, AVFrame const* frame, AVStream const* stream);

} // namespace HEIC
