#pragma once

// The byte stream a decoder accepts for one coded item: for "hvc1" the parameter sets of its decoder
// configuration, then its NAL units, each behind an Annex B start code; for "av01" the OBUs of its
// configuration, then its own.

#include "HEIC/ImageInfo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

class File;

// The staging buffer starts at, and grows in steps of, this many bytes.
inline constexpr std::uint64_t tileStagingStep = 262144;

// Writes Annex B data into a staging buffer whose capacity the caller carries from tile to tile of a
// picture, so that most tiles need one allocation. Nothing is ever written past the buffer's end.
class AnnexBWriter {
public:
    explicit AnnexBWriter(std::uint64_t& capacity);

    // A parameter-set NAL unit of the decoder configuration, of the array's NAL unit type.
    void WriteParameterSet(unsigned nalUnitType, std::vector<std::uint8_t> const& unit);
    // Sample data: NAL units behind 4-byte big-endian lengths. Throws "Invalid NAL unit" for a length of 0
    // or a length at the very end of the data, and the stream's read error when a unit is cut short.
    void WriteSampleData(std::vector<std::uint8_t> const& data);
    // Hands over the stream written so far as a tile of the given declared size.
    TileBuffer Finish(std::uint64_t width, std::uint64_t height);

private:
    void WriteStartCode(bool fourBytes);
    void Reserve(std::uint64_t needed);
    void Grow(std::uint64_t needed);

    std::uint64_t& capacity;
    HeapBlock buffer;
    std::uint64_t used = 0;
};

// The stream of a coded item with its codec, item ID, `ispe` size and declared colour (for HEVC what its
// sequence parameter set states where the colour property leaves it open, see ReadStatedColour), or nothing
// when the item has no decoder configuration ("hvcC", "av1C"), no size or fewer than 5 bytes of data.
std::optional<TileBuffer> ExtractTileBitstream(File const& file, std::uint32_t itemID,
                                               std::uint64_t& capacity);

} // namespace HEIC
