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

// The table with its DC entry as FFmpeg 5.1's JPEG encoder writes it, 8 at every quality.
Table WithEncoderDc(Table table);

} // namespace JpegTablesOracle
