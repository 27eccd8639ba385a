#pragma once

#include "HEIC/ImageInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace HEIC {

// Decodes the tiles of one picture with FFmpeg's HEVC decoder, or for AV1 tiles its AV1 decoder (libdav1d,
// else libaom), into 8-bit 4:2:0 pictures. The tiles of one call are all coded alike. A tile read from an
// item that does not decode fails as "Item N cannot be decoded: " and the reason. The tiles
// are independent pictures: when processor threads are free (none of them held by other conversions),
// several decoder contexts decode them at once, each on a thread of its own; the results, the log lines and
// the first failure come out in tile order all the same. The tiles of one Decode call are one picture of at
// most pixelLimit pixels, whatever sizes the tiles declare or their streams decode to.
class HEVCDecoder {
public:
    explicit HEVCDecoder(std::uint64_t pixelLimit = maxImagePixels);
    HEVCDecoder(HEVCDecoder const&) = delete;
    HEVCDecoder& operator=(HEVCDecoder const&) = delete;
    virtual ~HEVCDecoder();

    // Appends one decoded tile to out (which must be empty) per element of in, in order. The first failure
    // is thrown; out then keeps the tiles decoded so far. Tiles whose declared sizes add up to more than the
    // limit are refused before anything is decoded.
    void Decode(std::vector<TileBuffer> const& in, std::vector<TileBuffer>& out);

    // Receives tile `index` of in as soon as it is decoded, on the thread that decoded it: several tiles
    // may arrive at once and in any order, except that tile 0 comes first (no other call begins before
    // its call has returned, and none when it failed). The planes are valid only during the call; a
    // consumer that throws fails that tile.
    using TileConsumer = std::function<void(std::size_t index, TileView const& tile)>;

    // Hands every decoded tile to consume instead of keeping it. Log lines, the limits and the first
    // failure (thrown once every lane has stopped) are those of the other Decode.
    void Decode(std::vector<TileBuffer> const& in, TileConsumer const& consume);

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
