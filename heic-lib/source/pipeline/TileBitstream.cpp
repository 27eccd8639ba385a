/*
 * Turns one coded item into the byte stream its decoder takes, in a heap block with its
 * description beside it. The item type picks the path: "av01" joins configuration and data in a
 * block of the exact size, while other types go through AnnexBWriter, which puts start codes in
 * place of length prefixes. The writer allocates as much as the caller's capacity says and stores
 * any growth back there, so the next tile starts with the larger size. Declared size, item ID and
 * colour are filled in afterwards for both paths.
 */
#include "pipeline/TileBitstream.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include "HEIC/File.hpp"
#include "items/ItemProperties.hpp"

#include <ISOBMFF/AV1C.hpp>
#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/HVCC.hpp>
#include <ISOBMFF/ISPE.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace HEIC {

namespace {

// Rounds up to a multiple of the step: 1 gives 262144, 262144 stays as it is and 262145 gives
// 524288.
std::uint64_t RoundUpToStep(std::uint64_t size) {
    return (size + tileStagingStep - 1) / tileStagingStep * tileStagingStep;
}

// Uses malloc because Grow hands the block to realloc, which does not accept memory from new.
unsigned char* Allocate(std::uint64_t capacity) {
    auto* block = static_cast<unsigned char*>(std::malloc(capacity));
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

// NAL unit types 32 to 34 (video, sequence and picture parameter sets) from a NAL unit header's first byte.
bool IsParameterSetHeader(std::uint8_t header) {
    // The type sits in bits 1 to 6. The first mask leaves out the type's lowest bit and so matches
    // 32 (0x40) and 33 (0x42); the second compares the whole type with 34 (0x44), which keeps 35
    // (0x46) out.
    return (header & 0x7C) == 0x40 || (header & 0x7E) == 0x44;
}

} // namespace

// The member is bound to the caller's variable rather than a copy of it, so that variable must
// outlive the writer and must give the true size of the block at all times.
AnnexBWriter::AnnexBWriter(std::uint64_t& capacity) : capacity(capacity), buffer(Allocate(capacity)) {}

void AnnexBWriter::Grow(std::uint64_t needed) {
    std::uint64_t const grown = RoundUpToStep(needed);
    // If realloc fails, the old block is untouched and still owned by the buffer, and the capacity
    // still fits it.
    auto* block = static_cast<unsigned char*>(std::realloc(buffer.get(), grown));
    if (!block) {
        throw std::bad_alloc();
    }
    // A successful realloc has already disposed of the old block. The stale pointer must be
    // released before the reset, which would otherwise free it a second time.
    static_cast<void>(buffer.release());
    buffer.reset(block);
    capacity = grown;
}

void AnnexBWriter::Reserve(std::uint64_t needed) {
    if (needed > capacity) {
        Grow(needed);
    }
}

void AnnexBWriter::WriteStartCode(bool fourBytes) {
    static constexpr std::uint8_t startCode[] = {0, 0, 0, 1};
    std::uint64_t const length = fourBytes ? 4 : 3;
    Reserve(used + length);
    // Copies the tail of the array: a length of 3 starts at offset 1 and gives 0, 0, 1.
    std::memcpy(buffer.get() + used, startCode + 4 - length, length);
    used += length;
}

void AnnexBWriter::WriteParameterSet(unsigned nalUnitType, std::vector<std::uint8_t> const& unit) {
    if (unit.empty()) {
        return;
    }
    // Annex B asks for the longer start code before parameter sets and at the start of an access
    // unit, hence also for the first unit written.
    WriteStartCode(used == 0 || (nalUnitType >= 32 && nalUnitType <= 34));
    Reserve(used + unit.size());
    std::memcpy(buffer.get() + used, unit.data(), unit.size());
    used += unit.size();
}

void AnnexBWriter::WriteSampleData(std::vector<std::uint8_t> const& data) {
    ISOBMFF::BinaryDataStream stream(data.data(), data.data() + data.size());
    while (stream.RemainingBytes() > 0) {
        // The length counts the unit's header byte, which is read on its own to choose the start
        // code. The later steps therefore deal with length - 1 bytes.
        std::uint32_t const length = stream.ReadU32BE();
        if (stream.RemainingBytes() == 0 || length == 0) {
            throw std::runtime_error("Invalid NAL unit");
        }
        std::uint8_t const header = stream.ReadU8();
        WriteStartCode(used == 0 || IsParameterSetHeader(header));
        Reserve(used + 1);
        buffer.get()[used++] = header;
        if (stream.RemainingBytes() == 0 || length < 2) {
            continue;
        }
        // With used = 100 after the header and a length of 50, 49 bytes are left to copy and 149
        // are needed.
        std::uint64_t const needed = used + length - 1;
        if (needed > capacity) {
            // Through FFmpeg's log, as a note, so that the program's log handling decides where it goes.
            av_log(nullptr, AV_LOG_INFO,
                   "Allocating more space for hevc. Better if that did not happen (%zu > %zu)\n",
                   static_cast<std::size_t>(needed), static_cast<std::size_t>(capacity));
            Grow(needed);
        }
        stream.Read(buffer.get() + used, length - 1);
        used += length - 1;
    }
}

TileBuffer AnnexBWriter::Finish(std::uint64_t width, std::uint64_t height) {
    TileBuffer tile;
    tile.first.width = width;
    tile.first.height = height;
    tile.first.size = used;
    // The writer has no block after this, while the capacity keeps its value and Reserve would see
    // no need to grow. Nothing may be written after Finish.
    tile.second = std::move(buffer);
    used = 0;
    return tile;
}

namespace {

// The parameter sets of the decoder configuration, then the item's NAL units.
std::optional<TileBuffer> HEVCStream(PropertyList const& properties, std::vector<std::uint8_t> const& data,
                                     std::uint64_t& capacity) {
    auto const configuration = FirstProperty<ISOBMFF::HVCC>(properties);
    if (!configuration) {
        return std::nullopt;
    }
    AnnexBWriter writer(capacity);
    for (auto const& array : configuration->GetArrays()) {
        for (auto const& unit : array->GetNALUnits()) {
            writer.WriteParameterSet(array->GetNALUnitType(), unit->GetPayload());
        }
    }
    writer.WriteSampleData(data);
    // The size is not known here; ExtractTileBitstream puts the declared one in place of the
    // zeros.
    return writer.Finish(0, 0);
}

constexpr unsigned sequenceParameterSetType = 33;

// The first sequence parameter set of the decoder configuration, else the first among the item's NAL units
// before its first picture's; empty when there is none.
std::vector<std::uint8_t> FirstSequenceParameterSet(ISOBMFF::HVCC const& configuration,
                                                    std::vector<std::uint8_t> const& data) {
    for (auto const& array : configuration.GetArrays()) {
        if (array->GetNALUnitType() == sequenceParameterSetType && !array->GetNALUnits().empty()) {
            return array->GetNALUnits().front()->GetPayload();
        }
    }
    ISOBMFF::BinaryDataStream stream(data.data(), data.data() + data.size());
    // A unit takes its 4 length bytes and at least one more, so a shorter rest cannot hold one.
    while (stream.RemainingBytes() > 4) {
        std::uint32_t const length = stream.ReadU32BE();
        // A bad length ends the search without an error, unlike in WriteSampleData: this unit is
        // wanted only for its colour description.
        if (length == 0 || length > stream.RemainingBytes()) {
            break;
        }
        std::vector<std::uint8_t> unit(length);
        stream.Read(unit.data(), length);
        // Drops the lowest bit, which belongs to the layer ID, and keeps the six type bits: 0x42
        // gives 33.
        unsigned const type = unit[0] >> 1 & 0x3F;
        if (type == sequenceParameterSetType) {
            return unit;
        }
        // Types below 32 carry coded picture data, so the parameter sets ahead of the first
        // picture have all been passed.
        if (type < 32) {
            break;
        }
    }
    return {};
}

// The configuration's OBUs (a sequence header, metadata), then the item's: AV1 decoders take the
// low-overhead OBU format as it is stored.
std::optional<TileBuffer> AV1Stream(PropertyList const& properties, std::vector<std::uint8_t> const& data) {
    auto const configuration = FirstProperty<ISOBMFF::AV1C>(properties);
    if (!configuration) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> const header = configuration->GetConfigOBUs();
    TileBuffer tile;
    tile.first.codec = TileCodec::AV1;
    // Both parts are known in full, so the block never grows and the caller's capacity plays no
    // part. The size is not 0, since the caller has turned away data of fewer than 5 bytes.
    tile.first.size = header.size() + data.size();
    tile.second.reset(Allocate(tile.first.size));
    std::copy(header.begin(), header.end(), tile.second.get());
    std::copy(data.begin(), data.end(), tile.second.get() + header.size());
    return tile;
}

} // namespace

std::optional<TileBuffer> ExtractTileBitstream(File const& file, std::uint32_t itemID,
                                               std::uint64_t& capacity) {
    PropertyList const properties = file.GetItemProperties(itemID);
    auto const size = FirstProperty<ISOBMFF::ISPE>(properties);
    std::vector<std::uint8_t> data;
    file.GetItemData(itemID, data);
    // Four length bytes and one header byte are the least that a length-prefixed unit takes up.
    if (!size || data.size() < 5) {
        return std::nullopt;
    }
    std::optional<TileBuffer> tile = file.GetItemType(itemID) == "av01"
                                         ? AV1Stream(properties, data)
                                         : HEVCStream(properties, data, capacity);
    if (tile) {
        tile->first.width = size->GetDisplayWidth();
        tile->first.height = size->GetDisplayHeight();
        tile->first.itemID = itemID;
        ReadDeclaredColour(properties, tile->first);
        auto const configuration = FirstProperty<ISOBMFF::HVCC>(properties);
        // An AV1 item could list an `hvcC` property too, but that would not describe the stream
        // taken here. The stated colour is read after the declared one because it only fills in
        // what that leaves open.
        if (configuration && tile->first.codec == TileCodec::HEVC) {
            ReadStatedColour(FirstSequenceParameterSet(*configuration, data), tile->first);
        }
    }
    return tile;
}

} // namespace HEIC
