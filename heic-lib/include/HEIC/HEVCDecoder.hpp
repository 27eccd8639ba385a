#pragma once

#include "HEIC/ImageInfo.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace HEIC {

// Decodes the HEVC tiles of one picture with FFmpeg's HEVC decoder into 8-bit 4:2:0 pictures. The tiles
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

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
