/*
 * Reads a stream's Dolby Vision configuration record and reduces it to a profile and the kind of
 * picture its base layer holds. The choice of transfer and the base layer test both start from
 * that parse and repeat it on each call, as nothing is kept in between. The refusal and the note
 * take a result already parsed; the refusal belongs first, since the note has no wording for a
 * missing base layer.
 */
#include "hdr/DolbyVision.hpp"

extern "C" {
#include <libavutil/dovi_meta.h>
}

#include <stdexcept>

namespace HEIC {

namespace {

// The base layer's signal compatibility (bl_signal_compatibility_id): 1 HDR10, 2 SDR, 4 HLG, 6 the HDR10 of
// Ultra HD Blu-ray; 0 none, the rest reserved.
DolbyVisionBase BaseOf(AVDOVIDecoderConfigurationRecord const& record) {
    // The compatibility id describes the base layer, so it counts for nothing when that layer is
    // absent.
    if (!record.bl_present_flag) {
        return DolbyVisionBase::None;
    }
    switch (record.dv_bl_signal_compatibility_id) {
    case 1:
    case 6:
        return DolbyVisionBase::HDR10;
    case 2:
        return DolbyVisionBase::SDR;
    case 4:
        return DolbyVisionBase::HLG;
    default:
        return DolbyVisionBase::None;
    }
}

char const* BaseName(DolbyVisionBase base) {
    switch (base) {
    case DolbyVisionBase::HDR10:
        return "HDR10";
    case DolbyVisionBase::HLG:
        return "HLG";
    default:
        return "SDR";
    }
}

} // namespace

std::optional<DolbyVision> DolbyVisionOf(AVStream const* stream) {
    std::size_t size = 0;
    auto const* record = reinterpret_cast<AVDOVIDecoderConfigurationRecord const*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, &size));
    // A payload shorter than the struct would be read past its end, so it counts as no
    // configuration.
    if (!record || size < sizeof(AVDOVIDecoderConfigurationRecord)) {
        return std::nullopt;
    }
    return DolbyVision{record->dv_profile, BaseOf(*record)};
}

HdrTransfer RenderedTransfer(AVStream const* stream, AVColorTransferCharacteristic transfer) {
    std::optional<DolbyVision> const video = DolbyVisionOf(stream);
    if (!video) {
        return HdrTransferOf(transfer);
    }
    // An SDR base and a missing one both give None here; LacksBaseLayer tells them apart. With id
    // 4, a stream tagged PQ still renders as HLG.
    switch (video->base) {
    case DolbyVisionBase::HDR10:
        return HdrTransfer::PQ;
    case DolbyVisionBase::HLG:
        return HdrTransfer::HLG;
    default:
        return HdrTransfer::None;
    }
}

bool LacksBaseLayer(AVStream const* stream) {
    std::optional<DolbyVision> const video = DolbyVisionOf(stream);
    return video && video->base == DolbyVisionBase::None;
}

void RequireBaseLayer(DolbyVision const& video) {
    if (video.base == DolbyVisionBase::None) {
        throw std::runtime_error("Dolby Vision profile " + std::to_string(video.profile) +
                                 " video is not converted: it has no HDR10, HLG or SDR base layer");
    }
}

std::string DolbyVisionNote(DolbyVision const& video) {
    return std::string("Dolby Vision: ") + (video.base == DolbyVisionBase::SDR ? "converted" : "rendered") +
           " from its " + BaseName(video.base) + " base layer";
}

} // namespace HEIC
