#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The quantization tables of a JPEG as libjpeg reads them, and the ones libjpeg itself makes for a quality,
// so that the converter's tables are checked against an encoder of its own rather than against themselves.
namespace JpegTablesOracle {

using Table = std::array<std::uint16_t, 64>;

// The luminance and chrominance tables in natural order.
struct Tables {
    Table luminance{};
    Table chrominance{};
};

// The tables of the JPEG's first two components; nothing when libjpeg cannot read its header.
std::optional<Tables> ReadTables(std::vector<std::uint8_t> const& jpeg);

// The baseline tables libjpeg's jpeg_set_quality makes for this quality.
Tables LibjpegTables(int quality);

// The planes of an 8-bit 4:2:0 picture.
struct Planes {
    int width, height;
    std::uint8_t const* y;
    std::uint8_t const* cb;
    std::uint8_t const* cr;
    int lumaStride, chromaStride;
};

// The picture coded by libjpeg as cjpeg codes one: whole, on one thread, from full-size YCbCr scanlines
// (each chroma sample repeated over its 2 × 2 luma samples, which libjpeg's own downsampling gives back
// exactly), with the tables of the quality and optimal Huffman tables; empty when libjpeg fails.
std::vector<std::uint8_t> LibjpegEncode(Planes const& picture, int quality);

} // namespace JpegTablesOracle
