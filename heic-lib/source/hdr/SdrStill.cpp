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
#include <limits>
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
    if (rendering.displayLight) {
        rendering.displayLight->Apply(light.get());
    }
    return light;
}

FramePointer MapToSdr(AVFrame* light, SdrRendering const& rendering) {
    rendering.toneMapping->Apply(light);
    return Filter(light, rendering.toSignal + ",format=yuv420p");
}

// The light that the rendered samples stand for, as a reader of the sRGB picture decodes them.
FramePointer SdrLightOf(AVFrame const* rendered) {
    return Filter(rendered, "zscale=rin=full:min=bt709:pin=bt709:tin=iec61966-2-1:t=linear:p=bt709,"
                            "format=gbrpf32le");
}

// The picture's HDR light in BT.709 primaries, 1.0 at its peak, as BT.2100 defines it: a copy of the
// light before it is tone mapped in place.
FramePointer HdrLightOf(AVFrame const* light) {
    FramePointer copy(av_frame_clone(light));
    if (!copy) {
        Fail("the picture's light", AVERROR(ENOMEM));
    }
    if (int const result = av_frame_make_writable(copy.get()); result < 0) {
        Fail("the picture's light", result);
    }
    return copy;
}

std::uint16_t GainCode(double hdr, double sdr, double offset) {
    // Light further below zero than the offset reaches comes back at the offset's floor.
    double const gain = std::log2(std::max(hdr + offset, 1e-6) / (sdr + offset));
    double const code =
        stillGainCodeLargest * (gain - stillGainCodeMin) / (stillGainCodeMax - stillGainCodeMin);
    return static_cast<std::uint16_t>(std::lround(std::clamp(code, 0.0, stillGainCodeLargest)));
}

FramePointer CodeFrame(int width, int height) {
    FramePointer codes(av_frame_alloc());
    if (!codes) {
        Fail("no frame for the gain map", AVERROR(ENOMEM));
    }
    codes->format = AV_PIX_FMT_YUV444P12LE;
    codes->width = width;
    codes->height = height;
    codes->color_range = AVCOL_RANGE_JPEG;
    if (int const result = av_frame_get_buffer(codes.get(), 0); result < 0) {
        Fail("no frame for the gain map", result);
    }
    return codes;
}

// The codes of every channel of every pixel (gbrpf32 planes hold green, blue, red), hdr scaled to
// reference white, and the lowest HDR light of each channel.
StillGainTile GainTile(AVFrame const* hdr, double scale, AVFrame const* sdr,
                       std::array<float, 3> const& offsets) {
    StillGainTile tile{CodeFrame(hdr->width, hdr->height), {}};
    tile.lowestLight.fill(std::numeric_limits<float>::max());
    constexpr int sourcePlane[3] = {2, 0, 1};
    for (int channel = 0; channel < 3; ++channel) {
        int const plane = sourcePlane[channel];
        float& lowest = tile.lowestLight[std::size_t(channel)];
        for (int y = 0; y < hdr->height; ++y) {
            auto const* hdrRow =
                reinterpret_cast<float const*>(hdr->data[plane] + std::ptrdiff_t(y) * hdr->linesize[plane]);
            auto const* sdrRow =
                reinterpret_cast<float const*>(sdr->data[plane] + std::ptrdiff_t(y) * sdr->linesize[plane]);
            auto* codeRow = reinterpret_cast<std::uint16_t*>(
                tile.codes->data[channel] + std::ptrdiff_t(y) * tile.codes->linesize[channel]);
            for (int x = 0; x < hdr->width; ++x) {
                double const light = hdrRow[x] * scale;
                lowest = std::min(lowest, float(light));
                codeRow[x] = GainCode(light, sdrRow[x], offsets[std::size_t(channel)]);
            }
        }
    }
    return tile;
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

std::array<float, 3> StillGainOffsets(std::array<float, 3> const& lowestLight) {
    std::array<float, 3> offsets{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // Light a little below zero (the coding's rounding) the usual offset keeps. Twice the deepest light
        // further below leaves that pixel a ratio one stop down: the channel's boosts then span little more
        // than its light does, which keeps the most of its codes for the rest.
        double const below = std::max(0.0, -lowestLight[channel] - stillGainOffset / 4.0);
        offsets[channel] = float(stillGainOffset + 2.0 * below);
    }
    return offsets;
}

StillGainTile RenderStillGainMap(AVFrame const* frame, ImageInfo const& declared, HdrTransfer transfer) {
    HdrSource const source = SourceOf(frame, declared, transfer);
    SdrRendering const rendering = SdrRenderingOf(source, SdrCoding::SRGB, SdrOutput::FullRangeYUV);
    FramePointer const light = LightOf(frame, rendering);
    FramePointer const hdr = HdrLightOf(light.get());
    FramePointer const rendered = MapToSdr(light.get(), rendering);
    FramePointer const sdrLight = SdrLightOf(rendered.get());
    return GainTile(hdr.get(), source.peakLuminance / referenceWhiteLuminance, sdrLight.get(),
                    declared.hdrGainOffsets);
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
