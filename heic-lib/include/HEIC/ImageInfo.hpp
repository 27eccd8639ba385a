#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace HEIC {

// Whether luma and chroma use the whole range of their samples or the studio range, as a colour property or
// a bitstream states it.
enum class ColourRange : std::uint8_t { Unspecified, Limited, Full };

// The matrix that turns YUV samples into RGB, numbered as ISO/IEC 23091-2 (and FFmpeg's AVColorSpace) number
// them. Codes without a name here are kept as their number.
enum class ColourMatrix : std::uint8_t {
    RGB = 0,
    BT709 = 1,
    Unspecified = 2,
    FCC = 4,
    BT470BG = 5,
    SMPTE170M = 6,
    SMPTE240M = 7,
    YCgCo = 8,
    BT2020NonConstant = 9,
    BT2020Constant = 10,
};

// The transfer characteristics, numbered as ISO/IEC 23091-2 numbers them; codes without a name here are kept
// as their number. PQ and HLG are HDR.
enum class ColourTransfer : std::uint8_t { BT709 = 1, Unspecified = 2, SRGB = 13, PQ = 16, HLG = 18 };

// How a tile's stream is coded: an HEVC ("hvc1") or an AV1 ("av01") item.
enum class TileCodec : std::uint8_t { HEVC, AV1 };

// The description of a picture buffer. Before decoding, width and height are the item's declared size and
// the colour fields what the item's colour property declares, else what an HEVC item's sequence parameter
// set states (unspecified when neither says anything); after decoding they are the decoded picture's, so
// that every later conversion knows whether the samples are full range and which matrix turns them into RGB.
struct ImageInfo {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t size = 0; // bytes
    ColourRange colourRange = ColourRange::Unspecified;
    ColourMatrix colourMatrix = ColourMatrix::Unspecified;
    ColourTransfer colourTransfer = ColourTransfer::Unspecified;
    // The decoder rendered the picture's HDR as SDR: sRGB transfer, BT.709 primaries and matrix.
    bool renderedFromHdr = false;
    // Before decoding, asks for the gain map that brings the SDR rendering of the tile's HDR back to its HDR
    // light (a code per colour channel, in the three planes of a full-range tile) in place of the rendering,
    // computed with these offsets per BT.709 channel; a tile without HDR then fails.
    bool hdrGainMap = false;
    std::array<float, 3> hdrGainOffsets{};
    // After decoding such a gain map, the log2 headroom of the picture's peak over its reference white, and
    // the lowest HDR light of any of the tile's pixels per BT.709 channel (relative to reference white;
    // negative for colours outside BT.709).
    double hdrHeadroom = 0.0;
    std::array<float, 3> hdrLowestLight{};
    // After decoding, how the samples are laid out: bits per sample (up to 8 in one byte, more in two
    // little-endian bytes); the chroma planes' subsampling across and down as log2 factors (1 and 1 for
    // 4:2:0, 1 and 0 for 4:2:2, 0 and 0 for 4:4:4); where each chroma sample sits in its block of luma
    // samples, across and down, in half luma samples from the block's first one (0 on it, 1 halfway, 2 on
    // the second; a crop at an odd offset or a turn of the picture also gives -2, a luma sample before it,
    // and -1); and whether the picture has luma only (its chroma planes then hold the neutral value).
    std::uint8_t bitDepth = 8;
    std::uint8_t chromaShiftX = 1;
    std::uint8_t chromaShiftY = 1;
    std::int8_t chromaSitingX = 0;
    std::int8_t chromaSitingY = 1;
    bool monochrome = false;
    // Before decoding, the coding of the stream.
    TileCodec codec = TileCodec::HEVC;
    // Before decoding, the item the stream was read from (0 when it comes from no item), so that a stream
    // that does not decode can be named.
    std::uint32_t itemID = 0;
};

struct HeapBlockDeleter {
    void operator()(unsigned char* block) const { std::free(block); }
};

// A plain heap block (malloc/free) with one owner at a time.
using HeapBlock = std::unique_ptr<unsigned char, HeapBlockDeleter>;

// The most pixels one picture may have: room for the largest phone sensors, and a bound on what a file
// that declares a huge picture can make the converter allocate.
inline constexpr std::uint64_t maxImagePixels = std::uint64_t{1} << 30;

// Refuses a picture of more than limit pixels before anything is allocated for it.
inline void CheckImagePixels(std::uint64_t pixels, std::uint64_t limit = maxImagePixels) {
    if (pixels > limit) {
        throw std::runtime_error("Image of " + std::to_string(pixels) + " pixels exceeds the limit of " +
                                 std::to_string(limit) + " pixels");
    }
}

// One tile: before decoding an Annex B HEVC stream or the OBUs of an AV1 picture, after decoding a picture
// in the layout its ImageInfo describes, planes back to back: the Y plane of width x height samples, then
// the U and V planes of the subsampled size (ceil(width/2) x ceil(height/2) samples each for 4:2:0).
using TileBuffer = std::pair<ImageInfo, HeapBlock>;

// A decoded tile where it lies, owning nothing: its description (the layout of its samples; size is the
// byte size of its packed form) and the Y, U and V planes with their row strides in bytes.
struct TileView {
    ImageInfo info;
    unsigned char const* planes[3] = {};
    std::uint64_t strides[3] = {};
};

} // namespace HEIC
