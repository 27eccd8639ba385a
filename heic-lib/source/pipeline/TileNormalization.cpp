/*
 * Describes decoded pictures by bit depth and chroma shifts, and derives plane sizes, strides and
 * block sizes from these. TakeLayout looks an FFmpeg pixel format up in a single table and refuses
 * what is not in it. PackTile lays the planes out back to back and ViewOf finds them again by the
 * same arithmetic, so a change to the plane sizes or sample size has to hold for both.
 */
#include "pipeline/TileNormalization.hpp"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace HEIC {

namespace {

// A shift of 1 halves that direction, so 4:2:2 is 1 and 0. Greyscale entries carry the shifts of
// 4:2:0, which gives their neutral chroma planes a size.
struct FormatLayout {
    AVPixelFormat format;
    std::uint8_t bitDepth, chromaShiftX, chromaShiftY;
    bool monochrome;
};

// The layouts the pipeline keeps as decoded. The full-range "yuvj" aliases carry their range separately.
constexpr FormatLayout takenLayouts[] = {
    {AV_PIX_FMT_YUV420P, 8, 1, 1, false},      {AV_PIX_FMT_YUVJ420P, 8, 1, 1, false},
    {AV_PIX_FMT_YUV422P, 8, 1, 0, false},      {AV_PIX_FMT_YUVJ422P, 8, 1, 0, false},
    {AV_PIX_FMT_YUV444P, 8, 0, 0, false},      {AV_PIX_FMT_YUVJ444P, 8, 0, 0, false},
    {AV_PIX_FMT_YUV420P10LE, 10, 1, 1, false}, {AV_PIX_FMT_YUV422P10LE, 10, 1, 0, false},
    {AV_PIX_FMT_YUV444P10LE, 10, 0, 0, false}, {AV_PIX_FMT_YUV420P12LE, 12, 1, 1, false},
    {AV_PIX_FMT_YUV422P12LE, 12, 1, 0, false}, {AV_PIX_FMT_YUV444P12LE, 12, 0, 0, false},
    {AV_PIX_FMT_GRAY8, 8, 1, 1, true},         {AV_PIX_FMT_GRAY10LE, 10, 1, 1, true},
    {AV_PIX_FMT_GRAY12LE, 12, 1, 1, true},
};

FormatLayout const* Find(AVPixelFormat format) {
    for (FormatLayout const& layout : takenLayouts) {
        if (layout.format == format) {
            return &layout;
        }
    }
    return nullptr;
}

} // namespace

std::uint64_t YUV420PSize(std::uint64_t width, std::uint64_t height) {
    // Odd sizes round up: 5 x 3 gives 15 luma samples and two chroma planes of 3 x 2, 27 bytes in
    // all.
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

unsigned SampleBytes(ImageInfo const& layout) {
    return layout.bitDepth > 8 ? 2 : 1;
}

std::uint64_t PlaneWidth(ImageInfo const& layout, int plane) {
    unsigned const shift = plane == 0 ? 0 : layout.chromaShiftX;
    // Adding one less than the divisor rounds up: a width of 5 with shift 1 gives 6 >> 1 = 3. A
    // shift of 0 adds nothing.
    return (layout.width + (1u << shift) - 1) >> shift;
}

std::uint64_t PlaneHeight(ImageInfo const& layout, int plane) {
    unsigned const shift = plane == 0 ? 0 : layout.chromaShiftY;
    return (layout.height + (1u << shift) - 1) >> shift;
}

// Counts three planes for greyscale too. At 10 bits, 5 x 3 in 4:2:0 has 27 samples and takes 54
// bytes.
std::uint64_t PackedSize(ImageInfo const& layout) {
    std::uint64_t samples = 0;
    for (int plane = 0; plane < 3; ++plane) {
        samples += PlaneWidth(layout, plane) * PlaneHeight(layout, plane);
    }
    return samples * SampleBytes(layout);
}

// A format that is refused leaves the layout untouched.
bool TakeLayout(AVPixelFormat format, ImageInfo& layout) {
    FormatLayout const* found = Find(format);
    if (!found) {
        return false;
    }
    layout.bitDepth = found->bitDepth;
    layout.chromaShiftX = found->chromaShiftX;
    layout.chromaShiftY = found->chromaShiftY;
    layout.monochrome = found->monochrome;
    return true;
}

bool IsGreyscale(AVPixelFormat format) {
    FormatLayout const* found = Find(format);
    return found && found->monochrome;
}

// The view only points into the tile's block, so the tile must outlive it.
TileView ViewOf(TileBuffer const& tile) {
    TileView view;
    view.info = tile.first;
    unsigned char const* plane = tile.second.get();
    for (int index = 0; index < 3; ++index) {
        view.planes[index] = plane;
        view.strides[index] = PlaneWidth(tile.first, index) * SampleBytes(tile.first);
        // A tile without a block gets null planes but still its strides; the pointer is advanced
        // only when there is one.
        if (plane) {
            plane += view.strides[index] * PlaneHeight(tile.first, index);
        }
    }
    return view;
}

TileBuffer PackTile(TileView const& tile) {
    TileBuffer packed;
    packed.first = tile.info;
    packed.first.size = PackedSize(tile.info);
    packed.second.reset(static_cast<unsigned char*>(std::malloc(packed.first.size)));
    if (!packed.second) {
        throw std::runtime_error("Cannot copy image data");
    }
    unsigned char* target = packed.second.get();
    for (int plane = 0; plane < 3; ++plane) {
        std::uint64_t const bytes = PlaneWidth(tile.info, plane) * SampleBytes(tile.info);
        // Goes row by row because the source stride may be wider than the row; the padding is left
        // behind and the target advances by the bare row.
        for (std::uint64_t row = 0; row < PlaneHeight(tile.info, plane); ++row, target += bytes) {
            std::memcpy(target, tile.planes[plane] + row * tile.strides[plane], bytes);
        }
    }
    return packed;
}

} // namespace HEIC
