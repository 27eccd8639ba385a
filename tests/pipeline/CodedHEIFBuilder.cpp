/*
 * Assembles a small HEIF or AVIF file in memory from coded tiles and handmade items. The Add
 * methods only collect items and hand out their IDs, while Hide, AddReference and SetPrimary refer
 * to those IDs, so an item is added before it is hidden or linked. Build then walks the items
 * once, laying their bytes end to end in idat and deriving locations and property associations
 * from the same walk. It changes nothing in the builder, so it can be called again after more
 * items are added.
 */
#include "CodedHEIFBuilder.hpp"

#include <array>

namespace PipelineTests {

namespace {

// A decoder configuration without parameter sets: the item's own NAL units carry them.
Bytes MakeHVCC() {
    Bytes payload = {1,  0x01, 0x60, 0,    0,    0,    0,    0, 0, 0,    0, 0,
                     90, 0xF0, 0,    0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F, 0};
    return MakeBox("hvcC", payload);
}

// The NAL units of an Annex B stream, each behind a 4-byte length.
Bytes LengthPrefixed(HEIC::TileBuffer const& tile) {
    unsigned char const* bytes = tile.second.get();
    std::size_t const size = tile.first.size;
    std::vector<std::size_t> starts;
    // Written as i + 3 <= size, so that a stream shorter than a start code is never read past its
    // end and yields no units.
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    Bytes units;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        // A NAL unit cannot end in a zero byte, so trimming loses no data. In 00 00 00 01 A 00 00
        // 00 01 B the units start at 4 and 9; the first end is 9 - 3 = 6, and the zero at 5 brings
        // it down to 5, leaving just A.
        while (end > starts[n] && bytes[end - 1] == 0) {
            --end; // the leading zero of a 4-byte start code, or trailing zero bytes
        }
        units = Join(
            {units, U32(static_cast<std::uint32_t>(end - starts[n])), Bytes(bytes + starts[n], bytes + end)});
    }
    return units;
}

// An AV1 configuration of 4:2:0 samples at this depth, without OBUs: the item's own carry the sequence
// header.
Bytes MakeAV1C(int bitDepth) {
    // 0x40 flags high bit depth and 0x20 twelve bits, so 12-bit samples set both. They also need
    // profile 2, which sits in the top three bits of the second byte as 0x40.
    std::uint8_t const depthFlags = bitDepth == 8 ? 0x00 : bitDepth == 10 ? 0x40 : 0x60;
    return MakeBox("av1C", {0x81, static_cast<std::uint8_t>(bitDepth == 12 ? 0x40 : 0x00),
                            static_cast<std::uint8_t>(depthFlags | 0x0C), 0});
}

// Negative offsets keep their two's complement bits: -1 becomes 0xFFFF, or 0xFFFFFFFF when wide. A
// narrow field keeps just the low 16 bits.
Bytes Field(std::int32_t value, bool wide) {
    auto const bits = static_cast<std::uint32_t>(value);
    return wide ? U32(bits) : U16(bits & 0xFFFF);
}

} // namespace

// IDs run from 1 in the order of adding, whichever method adds the item. The caller's properties
// go after the configuration and size, so that a transformation such as irot follows the
// properties describing the coded picture.
std::uint16_t CodedHEIFBuilder::AddCoded(HEIC::TileBuffer const& tile, std::vector<Bytes> const& properties) {
    std::vector<Bytes> all = {MakeHVCC(), MakeISPE(static_cast<std::uint32_t>(tile.first.width),
                                                   static_cast<std::uint32_t>(tile.first.height))};
    all.insert(all.end(), properties.begin(), properties.end());
    auto const id = static_cast<std::uint16_t>(items.size() + 1);
    items.push_back({id, "hvc1", LengthPrefixed(tile), all});
    return id;
}

std::uint16_t CodedHEIFBuilder::AddAV1(HEIC::TileBuffer const& tile, int bitDepth,
                                       std::vector<Bytes> const& properties) {
    std::vector<Bytes> all = {MakeAV1C(bitDepth), MakeISPE(static_cast<std::uint32_t>(tile.first.width),
                                                           static_cast<std::uint32_t>(tile.first.height))};
    all.insert(all.end(), properties.begin(), properties.end());
    auto const id = static_cast<std::uint16_t>(items.size() + 1);
    // The OBUs go in unchanged, as they carry no start codes to replace.
    items.push_back({id, "av01", Bytes(tile.second.get(), tile.second.get() + tile.first.size), all});
    // A single AV1 item switches the brands of the whole file.
    avif = true;
    return id;
}

// Adds no decoder configuration, whatever the type; an "av01" item made this way therefore lacks
// its av1C.
std::uint16_t CodedHEIFBuilder::AddDerived(std::string const& type, Bytes const& data, std::uint32_t width,
                                           std::uint32_t height, std::vector<Bytes> const& properties) {
    std::vector<Bytes> all = {MakeISPE(width, height)};
    all.insert(all.end(), properties.begin(), properties.end());
    auto const id = static_cast<std::uint16_t>(items.size() + 1);
    items.push_back({id, type, data, all});
    return id;
}

std::uint16_t CodedHEIFBuilder::AddItem(std::string const& type, Bytes const& data,
                                        std::string const& contentType) {
    auto const id = static_cast<std::uint16_t>(items.size() + 1);
    items.push_back({id, type, data, {}, 0, contentType});
    return id;
}

// Sets the lowest flag bit of the item's entry; an unknown ID changes nothing.
void CodedHEIFBuilder::Hide(std::uint16_t itemID) {
    for (Item& item : items) {
        if (item.id == itemID) {
            item.flags |= 1u;
        }
    }
}

void CodedHEIFBuilder::AddReference(std::string const& type, std::uint16_t from,
                                    std::vector<std::uint16_t> const& to) {
    // The order of the targets is kept, which for dimg decides which tile or layer comes first.
    // The 16-bit IDs tie this to version 0 of the iref box that Build writes.
    Bytes reference = Join({U16(from), U16(static_cast<std::uint32_t>(to.size()))});
    for (std::uint16_t id : to) {
        Append(reference, {U16(id)});
    }
    references.push_back(MakeBox(type, reference));
}

Bytes CodedHEIFBuilder::Build() const {
    std::vector<ItemInfo> infos;
    std::vector<ItemLocation> locations;
    std::vector<Bytes> properties;
    std::vector<Association> associations;
    Bytes idat;
    for (Item const& item : items) {
        infos.push_back({item.id, item.type, item.contentType, item.flags});
        // Construction method 1 makes offsets relative to the idat payload. The offset must be
        // taken before the item's data is appended: items of 10 and 5 bytes land at 0 and 10.
        locations.push_back(
            {item.id,
             1,
             0,
             {{static_cast<std::uint32_t>(idat.size()), static_cast<std::uint32_t>(item.data.size())}}});
        Append(idat, {item.data});
        Association association{item.id, {}};
        for (Bytes const& property : item.properties) {
            properties.push_back(property);
            // The size after the push is the 1-based index of the property. Nothing is shared
            // between items: if the first has two properties, the second's start at 3. The index
            // is held in 8 bits, which bounds the total for a file.
            association.propertyIndices.push_back(static_cast<std::uint8_t>(properties.size()));
        }
        associations.push_back(association);
    }
    Bytes const meta = MakeFullBox("meta", 0, 0,
                                   Join({MakeHDLR(), MakePITM(primary), MakeIINF(infos), MakeILOC(locations),
                                         MakeFullBox("iref", 0, 0, Join(references)),
                                         MakeIPRP(properties, associations), MakeBox("idat", idat)}));
    return Join(
        {avif ? MakeFTYP("avif", {"mif1", "avif", "miaf"}) : MakeFTYP("heic", {"mif1", "heic"}), meta});
}

Bytes MakeIROT(unsigned angle) {
    return MakeBox("irot", {static_cast<std::uint8_t>(angle)});
}

Bytes MakeOverlayDescription(bool wide, std::array<std::uint16_t, 4> fill, std::uint32_t width,
                             std::uint32_t height, std::vector<OverlayOffset> const& offsets) {
    // The fill channels take 16 bits each in both forms; only the canvas size and offsets widen.
    // One layer gives 2 + 8 + 4 + 4 = 18 bytes narrow and 26 wide. No layer count is written, so
    // the offsets must match the overlay's dimg references in number and order.
    Bytes data = {0, static_cast<std::uint8_t>(wide ? 1 : 0)};
    for (std::uint16_t channel : fill) {
        Append(data, {U16(channel)});
    }
    Append(data,
           {Field(static_cast<std::int32_t>(width), wide), Field(static_cast<std::int32_t>(height), wide)});
    for (OverlayOffset const& offset : offsets) {
        Append(data, {Field(offset.x, wide), Field(offset.y, wide)});
    }
    return data;
}

} // namespace PipelineTests
