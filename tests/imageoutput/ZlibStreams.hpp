#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// How the suites of zlib streams read them back.
namespace ZlibStreams {

// The bytes zlib inflates the stream to (at most capacity of them), having checked its Adler-32; nothing
// unless the bytes are one valid stream that ends at their last byte.
std::optional<std::vector<std::uint8_t>> InflateWhole(std::span<std::uint8_t const> stream,
                                                      std::size_t capacity);

} // namespace ZlibStreams
