#include "ffmpeg/PictureConversion.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <zimg.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

namespace {

// zimg wants every buffer address and stride on a 64-byte boundary at most.
constexpr std::size_t bufferAlignment = 64;

struct GraphDeleter {
    void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};
using GraphPointer = std::unique_ptr<zimg_filter_graph, GraphDeleter>;

struct AlignedDeleter {
    void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<void, AlignedDeleter>;

AlignedBlock AllocateAligned(std::size_t bytes) {
    std::size_t const rounded =
        (std::max<std::size_t>(bytes, 1) + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
    AlignedBlock block(std::aligned_alloc(bufferAlignment, rounded));
    if (!block) {
        throw std::runtime_error("Cannot allocate the picture's conversion");
    }
    return block;
}

// What a target format holds: channels of a packed pixel (0 for the planar targets), their bytes, and alpha.
struct TargetLayout {
    AVPixelFormat format;
    int channels;
    int bytes;
    bool alpha;
};

constexpr TargetLayout targets[] = {
    {AV_PIX_FMT_RGB24, 3, 1, false},   {AV_PIX_FMT_RGB48BE, 3, 2, false}, {AV_PIX_FMT_RGBA, 4, 1, true},
    {AV_PIX_FMT_RGBA64BE, 4, 2, true}, {AV_PIX_FMT_GRAY8, 1, 1, false},   {AV_PIX_FMT_GRAY16BE, 1, 2, false},
    {AV_PIX_FMT_BGR8, 3, 1, false},    {AV_PIX_FMT_YUV420P, 0, 1, false}, {AV_PIX_FMT_GBRP, 0, 1, false},
};

TargetLayout const* FindTarget(AVPixelFormat format) {
    for (TargetLayout const& target : targets) {
        if (target.format == format) {
            return &target;
        }
    }
    return nullptr;
}

// The matrix numbers of zimg are those of ISO/IEC 23091-2, as FFmpeg's are; an unnamed matrix, and RGB on the
// YUV side, are BT.601.
zimg_matrix_coefficients_e MatrixOf(AVColorSpace matrix) {
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB || matrix == AVCOL_SPC_RESERVED ||
        matrix >= AVCOL_SPC_NB) {
        return ZIMG_MATRIX_BT470_BG;
    }
    return static_cast<zimg_matrix_coefficients_e>(matrix);
}

zimg_chroma_location_e LocationOf(AVChromaLocation location) {
    if (location <= AVCHROMA_LOC_UNSPECIFIED || location > AVCHROMA_LOC_BOTTOM) {
        return ZIMG_CHROMA_LEFT;
    }
    return static_cast<zimg_chroma_location_e>(location - 1);
}

ChromaSiting SitingOfLocation(AVChromaLocation location) {
    std::int8_t across = 0, down = 0;
    SitingOf(location, across, down);
    return {across, down};
}

zimg_image_format DefaultFormat(int width, int height, int depth) {
    zimg_image_format format;
    zimg_image_format_default(&format, ZIMG_API_VERSION);
    format.width = static_cast<unsigned>(width);
    format.height = static_cast<unsigned>(height);
    format.depth = static_cast<unsigned>(depth);
    format.pixel_type = depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
    return format;
}

// How the source is handed to zimg along one side so that its chroma sits where a chroma location puts it
// (on the block's first luma sample, or halfway to the second): the luma and chroma samples repeated in front
// of the side's first ones, and the siting they leave. One more luma sample in front moves chroma that sits
// before its block (-2, -1) to 0 or 1; chroma on the block's second sample (2) sits on the first of the
// next block once a chroma sample goes in front as well. zimg's active region then leaves the repeated
// samples out. A side that is not subsampled has chroma on every luma sample, which any location names.
struct Lead {
    int luma = 0;
    int chroma = 0;
    int siting = 1;
};

Lead LeadFor(int siting, int shift) {
    if (shift == 0) {
        return {};
    }
    int const luma = siting < 0 || siting > 1 ? 1 : 0;
    int const chroma = siting > 1 ? 1 : 0;
    return {luma, chroma, siting + 2 * luma - 4 * chroma};
}

// The source's planes in zimg's order (R, G, B or Y, U, V; the luma alone for a greyscale target), and
// what copying their rows takes.
struct SourcePlanes {
    std::uint8_t const* data[3] = {};
    std::ptrdiff_t stride[3] = {};
    int count = 0;
    int sampleBytes = 1;
    int shiftX = 0, shiftY = 0;
    int width = 0, height = 0;
    Lead leadX, leadY;

    // zimg takes whole chroma blocks: the padded side holds the lead and the picture's own samples, and the
    // lead and all the chroma samples, in whole blocks.
    static int PaddedSide(int side, int shift, Lead const& lead) {
        int const blocks = std::max(-((-(lead.luma + side)) >> shift), lead.chroma + (-((-side) >> shift)));
        return blocks << shift;
    }
};

// The source's format: zimg takes whole chroma blocks, so a picture of an odd side is read padded to the next
// block (its last column and row repeated, see SourceFeed), after the lead its siting takes, and only its own
// samples are converted.
zimg_image_format SourceFormat(AVFrame const& source, ChromaSiting siting, bool grey, SourcePlanes& planes) {
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format));
    if (!layout || (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
        (layout->flags & AV_PIX_FMT_FLAG_BE) != 0) {
        throw std::runtime_error("Cannot set up the picture's conversion");
    }
    zimg_image_format format = DefaultFormat(source.width, source.height, layout->comp[0].depth);
    bool const rgb = (layout->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    int const order[3] = {rgb ? 2 : 0, rgb ? 0 : 1, rgb ? 1 : 2};
    planes.count = grey || layout->nb_components < 3 ? 1 : 3;
    for (int plane = 0; plane < planes.count; ++plane) {
        planes.data[plane] = source.data[order[plane]];
        planes.stride[plane] = source.linesize[order[plane]];
    }
    planes.sampleBytes = layout->comp[0].depth > 8 ? 2 : 1;
    planes.width = source.width;
    planes.height = source.height;
    format.pixel_range = RangeOf(&source) == AVCOL_RANGE_JPEG || rgb ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
    if (planes.count == 1) {
        format.color_family = ZIMG_COLOR_GREY;
        return format;
    }
    format.color_family = rgb ? ZIMG_COLOR_RGB : ZIMG_COLOR_YUV;
    format.matrix_coefficients = rgb ? ZIMG_MATRIX_RGB : MatrixOf(source.colorspace);
    format.subsample_w = layout->log2_chroma_w;
    format.subsample_h = layout->log2_chroma_h;
    planes.shiftX = layout->log2_chroma_w;
    planes.shiftY = layout->log2_chroma_h;
    planes.leadX = LeadFor(siting.across, planes.shiftX);
    planes.leadY = LeadFor(siting.down, planes.shiftY);
    format.chroma_location = LocationOf(ChromaLocationOf(static_cast<std::int8_t>(planes.leadX.siting),
                                                         static_cast<std::int8_t>(planes.leadY.siting)));
    format.width = static_cast<unsigned>(SourcePlanes::PaddedSide(source.width, planes.shiftX, planes.leadX));
    format.height =
        static_cast<unsigned>(SourcePlanes::PaddedSide(source.height, planes.shiftY, planes.leadY));
    format.active_region.left = planes.leadX.luma;
    format.active_region.top = planes.leadY.luma;
    format.active_region.width = source.width;
    format.active_region.height = source.height;
    // The constant-luminance matrix is defined on light: its transfer and primaries stay as they are.
    if (format.matrix_coefficients == ZIMG_MATRIX_BT2020_CL) {
        format.transfer_characteristics = ZIMG_TRANSFER_BT709;
        format.color_primaries = ZIMG_PRIMARIES_BT2020;
    }
    return format;
}

// Hands zimg the source's rows as it asks for them, into a ring of rows padded to whole chroma blocks: each
// row behind its lead of repeated first samples, the last column and row repeated after it, so that no
// sample beyond the picture is ever read.
struct SourceFeed {
    SourcePlanes planes;
    zimg_image_buffer_const ring{};
    AlignedBlock block;

    void CopyRow(int plane, int sourceRow, unsigned ringRow, int lead, int columns, int paddedColumns) const {
        int const bytes = planes.sampleBytes;
        std::uint8_t const* from =
            planes.data[plane] + static_cast<std::ptrdiff_t>(sourceRow) * planes.stride[plane];
        auto* to = static_cast<std::uint8_t*>(const_cast<void*>(ring.plane[plane].data)) +
                   static_cast<std::ptrdiff_t>(ringRow & ring.plane[plane].mask) * ring.plane[plane].stride;
        for (int column = 0; column < lead; ++column) {
            std::copy_n(from, bytes, to + column * bytes);
        }
        std::copy_n(from, columns * bytes, to + lead * bytes);
        for (int column = lead + columns; column < paddedColumns; ++column) {
            std::copy_n(to + (lead + columns - 1) * bytes, bytes, to + column * bytes);
        }
    }

    int Feed(unsigned row) const {
        int const paddedWidth = SourcePlanes::PaddedSide(planes.width, planes.shiftX, planes.leadX);
        for (int line = 0; line < (1 << planes.shiftY); ++line) {
            int const luma = static_cast<int>(row) + line;
            CopyRow(0, std::clamp(luma - planes.leadY.luma, 0, planes.height - 1),
                    static_cast<unsigned>(luma), planes.leadX.luma, planes.width, paddedWidth);
        }
        int const chromaWidth = -((-planes.width) >> planes.shiftX);
        int const chromaHeight = -((-planes.height) >> planes.shiftY);
        for (int plane = 1; plane < planes.count; ++plane) {
            int const chroma = static_cast<int>(row) >> planes.shiftY;
            CopyRow(plane, std::clamp(chroma - planes.leadY.chroma, 0, chromaHeight - 1),
                    static_cast<unsigned>(chroma), planes.leadX.chroma, chromaWidth,
                    paddedWidth >> planes.shiftX);
        }
        return 0;
    }

    static int Callback(void* user, unsigned row, unsigned, unsigned) {
        return static_cast<SourceFeed const*>(user)->Feed(row);
    }
};

zimg_image_format TargetFormat(zimg_image_format const& source, TargetLayout const& target, int width,
                               int height) {
    zimg_image_format format = DefaultFormat(width, height, 8 * target.bytes);
    format.pixel_range = ZIMG_RANGE_FULL;
    format.transfer_characteristics = source.transfer_characteristics;
    format.color_primaries = source.color_primaries;
    if (source.color_family == ZIMG_COLOR_GREY) {
        format.color_family = ZIMG_COLOR_GREY;
    } else if (target.format == AV_PIX_FMT_YUV420P) {
        format.color_family = ZIMG_COLOR_YUV;
        format.matrix_coefficients = ZIMG_MATRIX_BT470_BG;
        // zimg subsamples whole blocks only: a picture of an odd side gets 4:4:4, which ConvertWhole
        // averages.
        bool const whole = width % 2 == 0 && height % 2 == 0;
        format.subsample_w = whole ? 1 : 0;
        format.subsample_h = whole ? 1 : 0;
        format.chroma_location = ZIMG_CHROMA_CENTER;
    } else {
        format.color_family = ZIMG_COLOR_RGB;
        format.matrix_coefficients = ZIMG_MATRIX_RGB;
    }
    return format;
}

GraphPointer BuildGraph(zimg_image_format const& source, zimg_image_format const& target) {
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_BILINEAR;
    params.resample_filter_uv = ZIMG_RESIZE_BILINEAR;
    params.dither_type = ZIMG_DITHER_NONE;
    GraphPointer graph(zimg_filter_graph_build(&source, &target, &params));
    if (!graph) {
        char reason[256] = {};
        zimg_get_last_error(reason, sizeof reason);
        throw std::runtime_error(std::string("Cannot set up the picture's conversion: ") + reason);
    }
    return graph;
}

AlignedBlock TemporaryFor(zimg_filter_graph const* graph) {
    std::size_t bytes = 0;
    if (zimg_filter_graph_get_tmp_size(graph, &bytes) != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot set up the picture's conversion");
    }
    return AllocateAligned(bytes);
}

// A 16-bit sample as PNG stores it, most significant byte first.
void StoreBigEndian(std::uint8_t* target, unsigned value) {
    target[0] = static_cast<std::uint8_t>(value >> 8);
    target[1] = static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

struct PictureConversion::IMPL {
    AVFrame const& source;
    TargetLayout target;
    int width, height;
    SourceFeed feed;
    GraphPointer graph;
    AlignedBlock temporary;
    // The alpha plane at the target size (the source's own when that is the size).
    AlphaSamples alpha;
    AlignedBlock scaledAlpha;

    IMPL(AVFrame const& source, AlphaSamples alphaPlane, int width, int height, AVPixelFormat format,
         ChromaSiting siting);
    void ScaleAlpha(AlphaSamples plane);
    void FeedRing(zimg_image_format const& from);
    zimg_error_code_e Process(zimg_image_buffer const& target, zimg_filter_graph_callback pack,
                              void* packing) {
        return zimg_filter_graph_process(graph.get(), &feed.ring, &target, temporary.get(),
                                         SourceFeed::Callback, &feed, pack, packing);
    }
};

// The ring holds the rows zimg asks to have at once, of the padded width.
void PictureConversion::IMPL::FeedRing(zimg_image_format const& from) {
    unsigned buffering = 0;
    if (zimg_filter_graph_get_input_buffering(graph.get(), &buffering) != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot set up the picture's conversion");
    }
    unsigned const mask = zimg_select_buffer_mask(buffering);
    unsigned const rows = mask == ZIMG_BUFFER_MAX ? from.height : mask + 1;
    std::ptrdiff_t const stride =
        (static_cast<std::ptrdiff_t>(from.width) * feed.planes.sampleBytes + 63) / 64 * 64;
    feed.block = AllocateAligned(static_cast<std::size_t>(stride) * rows * 3);
    feed.ring.version = ZIMG_API_VERSION;
    for (int plane = 0; plane < feed.planes.count; ++plane) {
        feed.ring.plane[plane] = {static_cast<std::uint8_t*>(feed.block.get()) + plane * stride * rows,
                                  stride, mask};
    }
}

// Alpha goes on its own: zimg gives every plane of a picture the same sample type, and the colour may be
// deeper than the 8-bit alpha.
void PictureConversion::IMPL::ScaleAlpha(AlphaSamples plane) {
    if (source.width == width && source.height == height) {
        alpha = plane;
        return;
    }
    zimg_image_format const from = DefaultFormat(source.width, source.height, 8);
    zimg_image_format to = DefaultFormat(width, height, 8);
    to.pixel_range = from.pixel_range;
    GraphPointer const scaler = BuildGraph(from, to);
    AlignedBlock const scratch = TemporaryFor(scaler.get());
    int const stride = (width + 63) / 64 * 64;
    scaledAlpha = AllocateAligned(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    zimg_image_buffer_const in{};
    in.version = ZIMG_API_VERSION;
    in.plane[0] = {plane.plane, plane.stride, ZIMG_BUFFER_MAX};
    zimg_image_buffer out{};
    out.version = ZIMG_API_VERSION;
    out.plane[0] = {scaledAlpha.get(), stride, ZIMG_BUFFER_MAX};
    if (zimg_filter_graph_process(scaler.get(), &in, &out, scratch.get(), nullptr, nullptr, nullptr,
                                  nullptr) != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot scale the alpha plane");
    }
    alpha = {static_cast<std::uint8_t const*>(scaledAlpha.get()), stride};
}

PictureConversion::IMPL::IMPL(AVFrame const& source, AlphaSamples alphaPlane, int width, int height,
                              AVPixelFormat format, ChromaSiting siting)
    : source(source), width(width), height(height) {
    TargetLayout const* layout = FindTarget(format);
    if (!layout || width <= 0 || height <= 0 || (layout->alpha && !alphaPlane.plane)) {
        throw std::runtime_error("Cannot set up the picture's conversion");
    }
    target = *layout;
    zimg_image_format const from = SourceFormat(source, siting, target.channels == 1, feed.planes);
    graph = BuildGraph(from, TargetFormat(from, target, width, height));
    temporary = TemporaryFor(graph.get());
    FeedRing(from);
    if (target.alpha) {
        ScaleAlpha(alphaPlane);
    }
}

PictureConversion::PictureConversion(AVFrame const& source, AlphaSamples alpha, int width, int height,
                                     AVPixelFormat target, std::optional<ChromaSiting> siting)
    : impl(std::make_unique<IMPL>(source, alpha, width, height, target,
                                  siting ? *siting : SitingOfLocation(source.chroma_location))) {}

PictureConversion::~PictureConversion() = default;

bool PictureConversion::Writes(AVPixelFormat target) {
    return FindTarget(target) != nullptr;
}

namespace {

// The rows zimg writes into a ring of planar rows, packed into the band as they come, and the band handed
// on once its last row is in.
struct BandPacking {
    TargetLayout const& target;
    int width, height, bandRows;
    bool premultiplied;
    AlphaSamples alpha;
    zimg_image_buffer ring{};
    FramePointer band;
    BandSink const& sink;
    int bandFirst = 0;
    bool stopped = false;
    // zimg converts a picture wider than its tiles a tile of columns at a time, each down the whole picture,
    // so that a row is complete only once the last tile has been through it. The rows of such a picture (the
    // first tile tells) are kept whole, and each band is handed on as a view of its rows.
    FramePointer whole{};
    bool unallocated = false;

    unsigned Sample(int plane, unsigned row, unsigned x) const {
        auto const* line =
            static_cast<std::uint8_t const*>(ring.plane[plane].data) +
            static_cast<std::ptrdiff_t>(row & ring.plane[plane].mask) * ring.plane[plane].stride;
        return target.bytes == 1 ? line[x] : reinterpret_cast<std::uint16_t const*>(line)[x];
    }

    void PackPixel(std::uint8_t* pixel, unsigned row, unsigned x) const {
        unsigned const largest = target.bytes == 1 ? 255 : 65535;
        unsigned values[4] = {Sample(0, row, x), 0, 0, largest};
        if (target.channels > 1) {
            values[1] = Sample(1, row, x);
            values[2] = Sample(2, row, x);
        }
        if (target.alpha) {
            unsigned const a = alpha.plane[static_cast<std::ptrdiff_t>(row) * alpha.stride + x];
            values[3] = target.bytes == 1 ? a : a * 257;
            for (int channel = 0; premultiplied && channel < 3; ++channel) {
                values[channel] =
                    values[3] == 0
                        ? 0
                        : std::min(largest, (values[channel] * largest + values[3] / 2) / values[3]);
            }
        }
        if (target.format == AV_PIX_FMT_BGR8) {
            // Each field is the nearest of its levels (the palette spreads them over 0 to 255).
            unsigned const red = (values[0] * 7 + 127) / 255, green = (values[1] * 7 + 127) / 255;
            unsigned const blue = (values[2] * 3 + 127) / 255;
            *pixel = static_cast<std::uint8_t>(blue << 6 | green << 3 | red);
            return;
        }
        for (int channel = 0; channel < target.channels; ++channel) {
            if (target.bytes == 1) {
                pixel[channel] = static_cast<std::uint8_t>(values[channel]);
            } else {
                StoreBigEndian(pixel + 2 * channel, values[channel]);
            }
        }
    }

    // The common case, 8-bit RGB, without the per-pixel choices.
    void InterleaveRow(std::uint8_t* line, unsigned row, unsigned left, unsigned right) const {
        std::uint8_t const* planes[3];
        for (int plane = 0; plane < 3; ++plane) {
            planes[plane] =
                static_cast<std::uint8_t const*>(ring.plane[plane].data) +
                static_cast<std::ptrdiff_t>(row & ring.plane[plane].mask) * ring.plane[plane].stride;
        }
        for (unsigned x = left; x < right; ++x) {
            line[3 * x] = planes[0][x];
            line[3 * x + 1] = planes[1][x];
            line[3 * x + 2] = planes[2][x];
        }
    }

    // Where the row goes: its band, or the whole picture's rows once zimg works in tiles; null when they
    // cannot be had.
    std::uint8_t* LineOf(unsigned row, unsigned right) {
        if (!whole && right != static_cast<unsigned>(width) && bandRows < height) {
            whole = AllocateFrame(target.format, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB);
            if (!whole) {
                unallocated = true;
                return nullptr;
            }
        }
        AVFrame const& rows = whole ? *whole : *band;
        int const first = whole ? 0 : bandFirst;
        return rows.data[0] + static_cast<std::ptrdiff_t>(static_cast<int>(row) - first) * rows.linesize[0];
    }

    // The band of rows from bandFirst to last to the sink; false when it stops the conversion.
    bool HandOn(int last) {
        if (whole) {
            band.reset(av_frame_clone(whole.get()));
            if (!band) {
                unallocated = true;
                return false;
            }
            band->data[0] += static_cast<std::ptrdiff_t>(bandFirst) * band->linesize[0];
        }
        band->height = last - bandFirst + 1;
        if (!sink(*band, bandFirst)) {
            stopped = true;
            return false;
        }
        bandFirst += bandRows;
        return true;
    }

    int Pack(unsigned row, unsigned left, unsigned right) {
        int const pixelBytes = target.format == AV_PIX_FMT_BGR8 ? 1 : target.channels * target.bytes;
        std::uint8_t* line = LineOf(row, right);
        if (!line) {
            return 1;
        }
        if (target.format == AV_PIX_FMT_RGB24) {
            InterleaveRow(line, row, left, right);
        } else {
            for (unsigned x = left; x < right; ++x) {
                PackPixel(line + x * pixelBytes, row, x);
            }
        }
        int const last = std::min(bandFirst + bandRows, height) - 1;
        if (static_cast<int>(row) != last || right != static_cast<unsigned>(width)) {
            return 0;
        }
        return HandOn(last) ? 0 : 1;
    }

    static int Callback(void* user, unsigned row, unsigned left, unsigned right) {
        return static_cast<BandPacking*>(user)->Pack(row, left, right);
    }
};

} // namespace

bool PictureConversion::ConvertInBands(int bandRows, bool premultiplied, BandSink const& sink) {
    TargetLayout const& target = impl->target;
    if (target.channels == 0 || bandRows <= 0) {
        throw std::runtime_error("Cannot convert the picture in bands");
    }
    unsigned buffering = 0;
    if (zimg_filter_graph_get_output_buffering(impl->graph.get(), &buffering) != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot convert the picture in bands");
    }
    unsigned const mask = zimg_select_buffer_mask(buffering);
    unsigned const ringRows = mask == ZIMG_BUFFER_MAX ? static_cast<unsigned>(impl->height) : mask + 1;
    std::ptrdiff_t const stride = (impl->width * target.bytes + 63) / 64 * 64;
    AlignedBlock const ring = AllocateAligned(static_cast<std::size_t>(stride) * ringRows * 3);
    BandPacking packing{target,      impl->width, impl->height, bandRows, premultiplied,
                        impl->alpha, {},          nullptr,      sink};
    packing.ring.version = ZIMG_API_VERSION;
    for (int plane = 0; plane < 3; ++plane) {
        packing.ring.plane[plane] = {static_cast<std::uint8_t*>(ring.get()) + plane * stride * ringRows,
                                     stride, mask};
    }
    packing.band = AllocateFrame(target.format, impl->width, bandRows, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB);
    if (!packing.band) {
        throw std::runtime_error("Cannot allocate a band of the picture");
    }
    zimg_error_code_e const result = impl->Process(packing.ring, BandPacking::Callback, &packing);
    if (packing.unallocated) {
        throw std::runtime_error("Cannot allocate a band of the picture");
    }
    if (packing.stopped) {
        return false;
    }
    if (result != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot convert the picture");
    }
    return true;
}

namespace {

// JPEG's full-range BT.601 samples with centred chroma, or planar RGB.
FramePointer AllocateTarget(AVPixelFormat format, int width, int height) {
    FramePointer frame = AllocateFrame(format, width, height, AVCOL_RANGE_JPEG,
                                       format == AV_PIX_FMT_GBRP ? AVCOL_SPC_RGB : AVCOL_SPC_BT470BG);
    if (!frame) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    frame->chroma_location = AVCHROMA_LOC_CENTER;
    return frame;
}

// Each 2 x 2 block of a 4:4:4 chroma plane averaged (the last column or row paired with itself), as centred
// 4:2:0 chroma.
void AverageChroma(AVFrame const& full, AVFrame& half) {
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < (full.height + 1) / 2; ++y) {
            std::uint8_t const* top =
                full.data[plane] + static_cast<std::ptrdiff_t>(2 * y) * full.linesize[plane];
            std::uint8_t const* bottom = 2 * y + 1 < full.height ? top + full.linesize[plane] : top;
            std::uint8_t* target = half.data[plane] + static_cast<std::ptrdiff_t>(y) * half.linesize[plane];
            for (int x = 0; x < (full.width + 1) / 2; ++x) {
                int const right = 2 * x + 1 < full.width ? 2 * x + 1 : 2 * x;
                target[x] = static_cast<std::uint8_t>(
                    (top[2 * x] + top[right] + bottom[2 * x] + bottom[right] + 2) / 4);
            }
        }
    }
    for (int y = 0; y < full.height; ++y) {
        std::copy_n(full.data[0] + static_cast<std::ptrdiff_t>(y) * full.linesize[0], full.width,
                    half.data[0] + static_cast<std::ptrdiff_t>(y) * half.linesize[0]);
    }
}

} // namespace

FramePointer PictureConversion::ConvertWhole() {
    TargetLayout const& target = impl->target;
    if (target.channels != 0) {
        throw std::runtime_error("Cannot convert the picture whole");
    }
    bool const yuv = target.format == AV_PIX_FMT_YUV420P;
    bool const averaged = yuv && (impl->width % 2 != 0 || impl->height % 2 != 0);
    FramePointer frame =
        AllocateTarget(averaged ? AV_PIX_FMT_YUV444P : target.format, impl->width, impl->height);
    int const order[3] = {yuv ? 0 : 2, yuv ? 1 : 0, yuv ? 2 : 1};
    zimg_image_buffer buffer{};
    buffer.version = ZIMG_API_VERSION;
    for (int plane = 0; plane < 3; ++plane) {
        buffer.plane[plane] = {frame->data[order[plane]], frame->linesize[order[plane]], ZIMG_BUFFER_MAX};
    }
    if (impl->Process(buffer, nullptr, nullptr) != ZIMG_ERROR_SUCCESS) {
        throw std::runtime_error("Cannot convert the picture");
    }
    if (!averaged) {
        return frame;
    }
    FramePointer half = AllocateTarget(AV_PIX_FMT_YUV420P, impl->width, impl->height);
    AverageChroma(*frame, *half);
    return half;
}

} // namespace HEIC
