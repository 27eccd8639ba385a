#pragma once

// Dolby Vision video: its configuration says which picture its base layer holds without the Dolby Vision
// metadata (the RPU NAL units, which the HEVC decoder passes over), and so whether and how that base layer
// renders.

#include "hdr/HdrSignal.hpp"

#include <optional>
#include <string>

namespace HEIC {

// What the base layer holds: an HDR10 (PQ), HLG or SDR (BT.709) picture; or a signal only Dolby Vision's own
// reshaping makes a picture of (profile 5's IPTPQc2), which shown as it is comes out green and purple.
enum class DolbyVisionBase { None, HDR10, HLG, SDR };

struct DolbyVision {
    int profile = 0;
    DolbyVisionBase base = DolbyVisionBase::None;
};

// The stream's Dolby Vision configuration (the dvcC, dvvC or dvwC box of its sample entry, as FFmpeg's
// demuxer reads it); none for a stream without one.
std::optional<DolbyVision> DolbyVisionOf(AVStream const* stream);

// The transfer the stream is rendered with: its base layer's for Dolby Vision, whatever the stream's own
// colour says, else the stream's (or the decoder's) transfer.
HdrTransfer RenderedTransfer(AVStream const* stream, AVColorTransferCharacteristic transfer);

// Whether the stream is Dolby Vision without a base layer to render.
bool LacksBaseLayer(AVStream const* stream);

// Throws std::runtime_error "Dolby Vision profile N video is not converted: it has no HDR10, HLG or SDR base
// layer" for video without a base layer to render.
void RequireBaseLayer(DolbyVision const& video);

// What the file's notes say of the video: "Dolby Vision: rendered from its HLG base layer".
std::string DolbyVisionNote(DolbyVision const& video);

} // namespace HEIC
