/*
 * Inflates a zlib stream in one call and accepts it only if it takes up all the bytes given.
 */
#include "ZlibStreams.hpp"

#include <zlib.h>

namespace ZlibStreams {

std::optional<std::vector<std::uint8_t>> InflateWhole(std::span<std::uint8_t const> stream,
                                                      std::size_t capacity) {
    std::vector<std::uint8_t> inflated(capacity);
    uLongf inflatedSize = static_cast<uLongf>(capacity);
    uLong streamSize = static_cast<uLong>(stream.size());
    // uncompress2 sets streamSize to the bytes it consumed, so bytes left over after the stream
    // show as a smaller count.
    if (uncompress2(inflated.data(), &inflatedSize, stream.data(), &streamSize) != Z_OK ||
        streamSize != stream.size()) {
        return std::nullopt;
    }
    inflated.resize(inflatedSize);
    return inflated;
}

} // namespace ZlibStreams
