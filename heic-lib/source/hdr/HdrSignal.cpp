/*
 * Maps a colour transfer to the HDR kinds handled here and settles the peak luminance to render
 * for. The search for a peak goes from the frame's metadata to the stream's and then to a nominal
 * value, with 0.0 passed between the helpers as the sign that nothing was stated. Frame and stream
 * share one rule for choosing between content light level and mastering display.
 */
#include "hdr/HdrSignal.hpp"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <algorithm>

namespace HEIC {

namespace {

constexpr double nominalDisplayPeak = 1000.0;
// Peaks stated beyond this come from grades for displays nobody has; taking them at their word would
// spend the 16-bit linear intermediate on highlights and leave the shadows banded.
constexpr double largestUsablePeak = 4000.0;

double StatedPeak(AVContentLightMetadata const* light, AVMasteringDisplayMetadata const* mastering) {
    // A MaxCLL of 0 means unknown, so it falls through to the mastering display: MaxCLL 0 with a
    // maximum of 10000000/10000 gives 1000.
    if (light && light->MaxCLL > 0) {
        return light->MaxCLL;
    }
    if (mastering && mastering->has_luminance && mastering->max_luminance.num > 0) {
        return av_q2d(mastering->max_luminance);
    }
    return 0.0;
}

double FramePeak(AVFrame const* frame) {
    if (!frame) {
        return 0.0;
    }
    AVFrameSideData const* light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    AVFrameSideData const* mastering =
        av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    return StatedPeak(light ? reinterpret_cast<AVContentLightMetadata const*>(light->data) : nullptr,
                      mastering ? reinterpret_cast<AVMasteringDisplayMetadata const*>(mastering->data)
                                : nullptr);
}

double StreamPeak(AVStream const* stream) {
    if (!stream) {
        return 0.0;
    }
    auto const* light = reinterpret_cast<AVContentLightMetadata const*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
    auto const* mastering = reinterpret_cast<AVMasteringDisplayMetadata const*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
    return StatedPeak(light, mastering);
}

} // namespace

HdrTransfer HdrTransferOf(AVColorTransferCharacteristic transfer) {
    switch (transfer) {
    case AVCOL_TRC_SMPTE2084:
        return HdrTransfer::PQ;
    case AVCOL_TRC_ARIB_STD_B67:
        return HdrTransfer::HLG;
    default:
        return HdrTransfer::None;
    }
}

double PeakLuminance(HdrTransfer transfer, AVFrame const* frame, AVStream const* stream) {
    if (transfer != HdrTransfer::PQ) {
        return nominalDisplayPeak;
    }
    double peak = FramePeak(frame);
    // The frame wins as a whole: its mastering peak of 1000 is taken even where the stream states
    // a MaxCLL of 600.
    if (peak <= 0.0) {
        peak = StreamPeak(stream);
    }
    // Only the top is limited: 10000 becomes 4000, while 600 stays 600.
    return peak > 0.0 ? std::min(peak, largestUsablePeak) : nominalDisplayPeak;
}

} // namespace HEIC
