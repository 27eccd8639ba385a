#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace HEIC {

// The same JPEG with Huffman tables made for its own codes. FFmpeg's encoder writes the standard tables,
// since its optimal ones keep every code of the picture in memory while it encodes, beside the picture and
// its own copy of it; libjpeg's transcoding makes the optimal tables afterwards, once the picture is gone,
// from the coefficients, which it keeps exactly: not a pixel changes. The markers before the frame (APPn,
// COM) are kept in their order. Nothing when libjpeg cannot read the bytes.
std::optional<std::vector<std::uint8_t>> WithOptimalHuffmanTables(std::span<std::uint8_t const> jpeg);

} // namespace HEIC
