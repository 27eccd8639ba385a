#include "pipeline/TileNormalization.hpp"

#include "common/SizeText.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

namespace {

struct Geometry {
    std::uint64_t width, height, chromaWidth, chromaHeight;
};

// Reads the sample at (x, y) of a plane of `width` samples per row, 8 or 16 bits wide.
template <typename Sample> struct Plane {
    unsigned char const* bytes;
    std::uint64_t width;
    unsigned operator()(std::uint64_t x, std::uint64_t y) const {
        std::uint64_t const index = y * width + x;
        if constexpr (sizeof(Sample) == 1) {
            return bytes[index];
        } else {
            return bytes[2 * index] | (bytes[2 * index + 1] << 8);
        }
    }
};

unsigned TenToEightBits(unsigned value) {
    return std::min(255u, (value + 2) / 4);
}

template <typename Sample>
void CopyLuma(Plane<Sample> source, Geometry const& g, unsigned char* target, unsigned (*convert)(unsigned)) {
    for (std::uint64_t y = 0; y < g.height; ++y) {
        for (std::uint64_t x = 0; x < g.width; ++x) {
            target[y * g.width + x] = static_cast<unsigned char>(convert(source(x, y)));
        }
    }
}

// Averages each 2 x 2 block of a full-resolution chroma plane, repeating the last column or row at odd
// edges; `bias` and `shift` give the rounding and the bit-depth reduction in one division.
template <typename Sample>
void SubsampleChroma(Plane<Sample> source, Geometry const& g, unsigned char* target, unsigned bias,
                     unsigned shift) {
    for (std::uint64_t y = 0; y < g.height; y += 2) {
        std::uint64_t const y1 = y + 1 < g.height ? y + 1 : y;
        for (std::uint64_t x = 0; x < g.width; x += 2) {
            std::uint64_t const x1 = x + 1 < g.width ? x + 1 : x;
            unsigned const sum = source(x, y) + source(x1, y) + source(x, y1) + source(x1, y1);
            target[(y / 2) * g.chromaWidth + x / 2] =
                static_cast<unsigned char>(std::min(255u, (sum + bias) >> shift));
        }
    }
}

std::uint64_t MinimumSize(AVPixelFormat format, Geometry const& g) {
    switch (format) {
    case AV_PIX_FMT_YUV444P:
        return 3 * g.width * g.height;
    case AV_PIX_FMT_YUV420P10LE:
        return 2 * YUV420PSize(g.width, g.height);
    default: // AV_PIX_FMT_YUV444P10LE
        return 6 * g.width * g.height;
    }
}

void Convert(AVPixelFormat format, unsigned char const* source, Geometry const& g, unsigned char* target) {
    std::uint64_t const lumaSize = g.width * g.height;
    std::uint64_t const chromaSize = g.chromaWidth * g.chromaHeight;
    unsigned char* const targetU = target + lumaSize;
    unsigned char* const targetV = targetU + chromaSize;
    switch (format) {
    case AV_PIX_FMT_YUV444P:
        std::memcpy(target, source, lumaSize);
        SubsampleChroma(Plane<std::uint8_t>{source + lumaSize, g.width}, g, targetU, 2, 2);
        SubsampleChroma(Plane<std::uint8_t>{source + 2 * lumaSize, g.width}, g, targetV, 2, 2);
        break;
    case AV_PIX_FMT_YUV420P10LE: {
        // Chroma planes are handled as pictures of their own size.
        Geometry const chroma{g.chromaWidth, g.chromaHeight, 0, 0};
        CopyLuma(Plane<std::uint16_t>{source, g.width}, g, target, TenToEightBits);
        CopyLuma(Plane<std::uint16_t>{source + 2 * lumaSize, g.chromaWidth}, chroma, targetU, TenToEightBits);
        CopyLuma(Plane<std::uint16_t>{source + 2 * (lumaSize + chromaSize), g.chromaWidth}, chroma, targetV,
                 TenToEightBits);
        break;
    }
    default: // AV_PIX_FMT_YUV444P10LE
        CopyLuma(Plane<std::uint16_t>{source, g.width}, g, target, TenToEightBits);
        SubsampleChroma(Plane<std::uint16_t>{source + 2 * lumaSize, g.width}, g, targetU, 8, 4);
        SubsampleChroma(Plane<std::uint16_t>{source + 4 * lumaSize, g.width}, g, targetV, 8, 4);
        break;
    }
}

} // namespace

std::uint64_t YUV420PSize(std::uint64_t width, std::uint64_t height) {
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

TileView ViewOf(TileBuffer const& tile) {
    TileView view;
    view.info = tile.first;
    std::uint64_t const lumaSize = tile.first.width * tile.first.height;
    std::uint64_t const chromaWidth = (tile.first.width + 1) / 2;
    unsigned char const* const luma = tile.second.get();
    view.planes[0] = luma;
    view.planes[1] = luma ? luma + lumaSize : nullptr;
    view.planes[2] = luma ? luma + lumaSize + chromaWidth * ((tile.first.height + 1) / 2) : nullptr;
    view.strides[0] = tile.first.width;
    view.strides[1] = chromaWidth;
    view.strides[2] = chromaWidth;
    return view;
}

TileBuffer PackTile(TileView const& tile) {
    TileBuffer packed;
    packed.first = tile.info;
    packed.first.size = YUV420PSize(tile.info.width, tile.info.height);
    packed.second.reset(static_cast<unsigned char*>(std::malloc(packed.first.size)));
    if (!packed.second) {
        throw std::runtime_error("Cannot copy image data");
    }
    unsigned char* target = packed.second.get();
    for (int plane = 0; plane < 3; ++plane) {
        std::uint64_t const width = plane == 0 ? tile.info.width : (tile.info.width + 1) / 2;
        std::uint64_t const rows = plane == 0 ? tile.info.height : (tile.info.height + 1) / 2;
        for (std::uint64_t row = 0; row < rows; ++row, target += width) {
            std::memcpy(target, tile.planes[plane] + row * tile.strides[plane], width);
        }
    }
    return packed;
}

bool HasOwnNormalization(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUV420P10LE ||
           format == AV_PIX_FMT_YUV444P10LE;
}

void NormalizeToYUV420P(AVPixelFormat format, TileBuffer& tile) {
    if (!HasOwnNormalization(format)) {
        return;
    }
    ImageInfo& info = tile.first;
    if (!tile.second) {
        throw std::runtime_error("Tile has no data");
    }
    if (info.width == 0 || info.height == 0) {
        throw std::runtime_error("Tile has invalid dimensions: " + SizeText(info.width, info.height));
    }
    Geometry const g{info.width, info.height, (info.width + 1) / 2, (info.height + 1) / 2};
    std::uint64_t const minimum = MinimumSize(format, g);
    if (info.size < minimum) {
        throw std::runtime_error("Tile has insufficient data: " + std::to_string(info.size) +
                                 " bytes, expected at least " + std::to_string(minimum) + " bytes");
    }
    // Every layout here is larger than its 8-bit 4:2:0 form, so the result fits over the start of the tile.
    std::vector<unsigned char> result(YUV420PSize(g.width, g.height));
    Convert(format, tile.second.get(), g, result.data());
    std::memcpy(tile.second.get(), result.data(), result.size());
    info.size = result.size();
}

} // namespace HEIC
