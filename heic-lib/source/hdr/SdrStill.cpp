#include "hdr/SdrStill.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "hdr/SdrRendering.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <lcms2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

HdrSource SourceOf(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer) {
    HdrSource source;
    source.transfer = transfer;
    source.primaries = frame->color_primaries;
    source.matrix = declared.colourMatrix != ColourMatrix::Unspecified ? ToFFmpeg(declared.colourMatrix)
                                                                       : frame->colorspace;
    source.range = declared.colourRange != ColourRange::Unspecified ? ToFFmpeg(declared.colourRange)
                                                                    : frame->color_range;
    source.peakLuminance = PeakLuminance(transfer, frame, nullptr);
    return source;
}

// One picture in, one out: a graph that is nothing but the filters between its own source and sink.
std::string StillGraph(AVFrame const* frame, std::string const& filters) {
    return "buffer@in=video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
           ":pix_fmt=" + std::to_string(frame->format) + ":time_base=1/1:pixel_aspect=1/1," + filters +
           ",buffersink@out";
}

[[noreturn]] void Fail(char const* what, int result) {
    throw std::runtime_error(
        FFmpegErrorText(std::string("Cannot render the HDR picture as SDR: ") + what, result));
}

FramePointer Filter(AVFrame const* frame, std::string const& filters) {
    FilterGraphPointer graph(avfilter_graph_alloc());
    if (!graph) {
        Fail("no filter graph", AVERROR(ENOMEM));
    }
    std::string const description = StillGraph(frame, filters);
    if (int const result =
            avfilter_graph_parse_ptr(graph.get(), description.c_str(), nullptr, nullptr, nullptr);
        result < 0) {
        Fail("the filters", result);
    }
    if (int const result = avfilter_graph_config(graph.get(), nullptr); result < 0) {
        Fail("the filters", result);
    }
    AVFilterContext* const in = avfilter_graph_get_filter(graph.get(), "buffer@in");
    AVFilterContext* const out = avfilter_graph_get_filter(graph.get(), "buffersink@out");
    FramePointer filtered(av_frame_alloc());
    if (!in || !out || !filtered) {
        Fail("the filters", AVERROR(ENOMEM));
    }
    if (int const result =
            av_buffersrc_add_frame_flags(in, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF);
        result < 0) {
        Fail("the picture", result);
    }
    if (int const result = av_buffersrc_add_frame_flags(in, nullptr, 0); result < 0) {
        Fail("the end of the picture", result);
    }
    if (int const result = av_buffersink_get_frame(out, filtered.get()); result < 0) {
        Fail("the rendered picture", result);
    }
    return filtered;
}

std::vector<std::uint8_t> SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
            bytes.clear();
        }
    }
    return bytes;
}

} // namespace

HdrTransfer StillHdrTransfer(AVFrame const* frame, ImageInfo const& declared) {
    if (declared.colourTransfer != ColourTransfer::Unspecified) {
        return HdrTransferOf(static_cast<AVColorTransferCharacteristic>(declared.colourTransfer));
    }
    return HdrTransferOf(frame->color_trc);
}

FramePointer RenderStillAsSdr(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer) {
    SdrRendering const rendering =
        SdrRenderingOf(SourceOf(frame, declared, transfer), SdrCoding::SRGB, SdrOutput::FullRangeYUV);
    FramePointer light = Filter(frame, rendering.toLight);
    if (int const result = av_frame_make_writable(light.get()); result < 0) {
        Fail("the picture's light", result);
    }
    rendering.toneMapping->Apply(light.get());
    return Filter(light.get(), rendering.toSignal + ",format=yuv420p");
}

std::vector<std::uint8_t> const& SrgbProfile() {
    static std::vector<std::uint8_t> const profile = [] {
        std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)> const srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
        // Version 2 profiles are the ones every viewer reads.
        if (srgb) {
            cmsSetProfileVersion(srgb.get(), 2.1);
        }
        return SaveProfile(srgb.get());
    }();
    return profile;
}

} // namespace HEIC
