#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace HEIC {

// The same JPEG with Huffman tables made for its own codes. Pictures are coded in bands with the standard
// tables (JpegEncoding.hpp), since a band's optimal ones would differ from the next band's; libjpeg's
// transcoding makes the picture's optimal tables afterwards, once the decoded picture is gone, from the
// coefficients, which it keeps exactly: not a pixel changes. The markers before the frame (APPn,
// COM) are kept in their order. Nothing when libjpeg cannot read the bytes.
std::optional<std::vector<std::uint8_t>> WithOptimalHuffmanTables(std::span<std::uint8_t const> jpeg);

// The JPEG with Huffman tables of its own, or as it is when libjpeg cannot read it.
std::vector<std::uint8_t> WithOwnHuffmanTables(std::span<std::uint8_t const> jpeg);

} // namespace HEIC
