#include "hdr/SdrStill.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "hdr/SdrRendering.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The light of the picture, 1.0 at its peak, ready to be tone mapped in place.
FramePointer LightOf(AVFrame const* frame, SdrRendering const& rendering) {
    FramePointer light = Filter(frame, rendering.toLight);
    if (int const result = av_frame_make_writable(light.get()); result < 0) {
        Fail("the picture's light", result);
    }
    return light;
}

FramePointer MapToSdr(AVFrame* light, SdrRendering const& rendering) {
    rendering.toneMapping->Apply(light);
    return Filter(light, rendering.toSignal + ",format=yuv420p");
}

// The BT.709 luminance of every pixel of a gbrpf32 frame times scale, row after row; light outside BT.709
// may have negative components, never a negative luminance.
std::vector<float> Luminances(AVFrame const* frame, double scale) {
    std::vector<float> luminances;
    luminances.reserve(std::size_t(frame->width) * std::size_t(frame->height));
    for (int y = 0; y < frame->height; ++y) {
        auto const* green =
            reinterpret_cast<float const*>(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]);
        auto const* blue =
            reinterpret_cast<float const*>(frame->data[1] + std::ptrdiff_t(y) * frame->linesize[1]);
        auto const* red =
            reinterpret_cast<float const*>(frame->data[2] + std::ptrdiff_t(y) * frame->linesize[2]);
        for (int x = 0; x < frame->width; ++x) {
            float const luminance = Bt709Luminance(red[x], green[x], blue[x]);
            luminances.push_back(luminance > 0.0f ? float(luminance * scale) : 0.0f);
        }
    }
    return luminances;
}

// The light that the rendered samples stand for, as a reader of the sRGB picture decodes them.
FramePointer SdrLightOf(AVFrame const* rendered) {
    return Filter(rendered, "zscale=rin=full:min=bt709:pin=bt709:tin=iec61966-2-1:t=linear:p=bt709,"
                            "format=gbrpf32le");
}

std::uint8_t GainCode(float hdr, float sdr) {
    double const gain = std::log2((hdr + stillGainOffset) / (sdr + stillGainOffset));
    double const code = 255.0 * (gain - stillGainCodeMin) / (stillGainCodeMax - stillGainCodeMin);
    return static_cast<std::uint8_t>(std::lround(std::clamp(code, 0.0, 255.0)));
}

FramePointer GainFrame(std::vector<float> const& hdr, std::vector<float> const& sdr, int width, int height) {
    FramePointer gain(av_frame_alloc());
    if (!gain) {
        Fail("no frame for the gain map", AVERROR(ENOMEM));
    }
    gain->format = AV_PIX_FMT_YUV420P;
    gain->width = width;
    gain->height = height;
    gain->color_range = AVCOL_RANGE_JPEG;
    if (int const result = av_frame_get_buffer(gain.get(), 0); result < 0) {
        Fail("no frame for the gain map", result);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t const at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            gain->data[0][std::ptrdiff_t(y) * gain->linesize[0] + x] = GainCode(hdr[at], sdr[at]);
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        std::memset(gain->data[plane], 128,
                    std::size_t(gain->linesize[plane]) * std::size_t((height + 1) / 2));
    }
    return gain;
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
    FramePointer const light = LightOf(frame, rendering);
    return MapToSdr(light.get(), rendering);
}

FramePointer RenderStillGainMap(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer) {
    HdrSource const source = SourceOf(frame, declared, transfer);
    SdrRendering const rendering = SdrRenderingOf(source, SdrCoding::SRGB, SdrOutput::FullRangeYUV);
    FramePointer const light = LightOf(frame, rendering);
    std::vector<float> const hdr = Luminances(light.get(), source.peakLuminance / referenceWhiteLuminance);
    FramePointer const rendered = MapToSdr(light.get(), rendering);
    FramePointer const sdrLight = SdrLightOf(rendered.get());
    return GainFrame(hdr, Luminances(sdrLight.get(), 1.0), frame->width, frame->height);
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
