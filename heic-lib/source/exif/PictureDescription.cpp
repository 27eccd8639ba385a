/*
 * Finds the metadata items that belong to one picture and returns their bytes in the form the
 * writers take. FindPictureDescription sorts every item of the file by kind, ranks its link to the
 * picture and keeps the closest item of each kind. The functions that return a picture's data run
 * that search anew on each call and then load the item found. XMP and IPTC bytes pass through as
 * stored, while EXIF goes through ExifBlockOfItem, which locates the TIFF header and puts a fresh
 * "Exif" header before it.
 */
#include "exif/PictureDescription.hpp"

#include "HEIC/File.hpp"

#include "items/ItemReferences.hpp"

#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/INFE.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace HEIC {

namespace {

constexpr std::size_t OffsetFieldSize = 4;
constexpr std::array<std::uint8_t, 6> ExifHeader = {'E', 'x', 'i', 'f', 0, 0};
// How far past the offset field a misplaced TIFF header is looked for: an APP1 header and some slack.
constexpr std::size_t TiffHeaderSearchSpan = 64;

enum class DescriptionKind { None, Exif, Xmp, Iptc };

DescriptionKind KindOf(File const& file, std::uint32_t itemID) {
    std::string const type = file.GetItemType(itemID);
    if (type == "Exif") {
        return DescriptionKind::Exif;
    }
    if (type == "iptc") {
        return DescriptionKind::Iptc;
    }
    // The pointer is tested before use below, so an item without an entry counts as no
    // description.
    std::shared_ptr<ISOBMFF::INFE> const entry = file.GetItemInformation(itemID);
    // A "mime" entry (version 2 on) holds the item name before the content type; the entry keeps those
    // two texts as its content type and content encoding.
    bool const xmp = type == "mime" && entry && entry->GetContentEncoding() == "application/rdf+xml";
    return xmp ? DescriptionKind::Xmp : DescriptionKind::None;
}

// Returns a reference so that the caller can assign through it. None would end up in the IPTC
// field by way of the default branch, so it must be filtered out before the call.
std::uint32_t& ItemIDOfKind(PictureDescription& description, DescriptionKind kind) {
    switch (kind) {
    case DescriptionKind::Exif:
        return description.exifItemID;
    case DescriptionKind::Xmp:
        return description.xmpItemID;
    default:
        return description.iptcItemID;
    }
}

// How closely an item describes the picture; lower is closer, Unrelated not at all.
enum class Closeness { Picture, Tile, WholeFile, Unrelated };

Closeness ClosenessOf(File const& file, std::uint32_t itemID, std::uint32_t pictureID,
                      std::vector<std::uint32_t> const& tiles, bool primary) {
    // The reference runs from the metadata item to what it describes, and one item can name
    // several pictures.
    std::vector<std::uint32_t> const described = ReferencedItems(file, itemID, "cdsc");
    auto const describes = [&described](std::uint32_t item) {
        return std::find(described.begin(), described.end(), item) != described.end();
    };
    // Only an item without any such link can stand for the whole file. One that names other
    // pictures is never lent to the primary picture.
    if (described.empty()) {
        return primary ? Closeness::WholeFile : Closeness::Unrelated;
    }
    // Tested before the tiles, so an item that names both the picture and a tile ranks as Picture.
    if (describes(pictureID)) {
        return Closeness::Picture;
    }
    return std::any_of(tiles.begin(), tiles.end(), describes) ? Closeness::Tile : Closeness::Unrelated;
}

// Reads four bytes without a length, so the caller has to make sure they exist.
bool IsTiffHeader(std::uint8_t const* bytes) {
    static constexpr std::uint8_t little[4] = {'I', 'I', 42, 0};
    static constexpr std::uint8_t big[4] = {'M', 'M', 0, 42};
    return std::memcmp(bytes, little, 4) == 0 || std::memcmp(bytes, big, 4) == 0;
}

// Drops everything ahead of the TIFF header. The position must lie within the item, or the size
// would wrap around: 100 bytes with the header at 10 give a block of 6 + 90 = 96 bytes.
std::vector<std::uint8_t> ExifBlockFrom(std::vector<std::uint8_t> const& itemData, std::size_t tiff) {
    std::vector<std::uint8_t> block(ExifHeader.size() + itemData.size() - tiff);
    std::copy(ExifHeader.begin(), ExifHeader.end(), block.begin());
    std::copy(itemData.begin() + static_cast<std::ptrdiff_t>(tiff), itemData.end(),
              block.begin() + static_cast<std::ptrdiff_t>(ExifHeader.size()));
    return block;
}

} // namespace

PictureDescription FindPictureDescription(File const& file, std::uint32_t pictureID) {
    // This reference runs from a derived picture to its tiles. A picture without one has an empty
    // list, so no item can rank as Tile.
    std::vector<std::uint32_t> const tiles = ReferencedItems(file, pictureID, "dimg");
    // The zero test keeps a picture ID that means none from matching a primary ID of zero.
    bool const primary = pictureID != 0 && pictureID == file.GetPrimaryItemID();
    PictureDescription description;
    std::map<DescriptionKind, Closeness> closest;
    for (std::uint32_t itemID : file.GetItemIDs()) {
        DescriptionKind const kind = KindOf(file, itemID);
        if (kind == DescriptionKind::None) {
            continue;
        }
        // The first item of the closest kind of link wins.
        Closeness const closeness = ClosenessOf(file, itemID, pictureID, tiles, primary);
        // The entry is created once for each kind and starts at Unrelated, so an unrelated item
        // can never be closer and the ID stays 0.
        Closeness& best = closest.try_emplace(kind, Closeness::Unrelated).first->second;
        // The comparison relies on the order in which Closeness declares its values. If items 20,
        // 21 and 22 rank Tile, Picture and Picture, 20 is taken first, 21 replaces it, and 22 only
        // ties and is passed over.
        if (closeness < best) {
            best = closeness;
            ItemIDOfKind(description, kind) = itemID;
        }
    }
    return description;
}

std::vector<std::uint8_t> ExifBlockOfPicture(File const& file, std::uint32_t pictureID) {
    std::uint32_t const itemID = FindPictureDescription(file, pictureID).exifItemID;
    if (itemID == 0) {
        return {};
    }
    std::vector<std::uint8_t> data;
    file.GetItemData(itemID, data);
    return ExifBlockOfItem(data);
}

std::vector<std::uint8_t> XmpPacketOfPicture(File const& file, std::uint32_t pictureID) {
    std::vector<std::uint8_t> packet;
    if (std::uint32_t const itemID = FindPictureDescription(file, pictureID).xmpItemID) {
        file.GetItemData(itemID, packet);
    }
    return packet;
}

std::vector<std::uint8_t> IptcRecordsOfPicture(File const& file, std::uint32_t pictureID) {
    std::vector<std::uint8_t> records;
    if (std::uint32_t const itemID = FindPictureDescription(file, pictureID).iptcItemID) {
        file.GetItemData(itemID, records);
    }
    return records;
}

std::vector<std::uint8_t> ExifBlockOfItem(std::vector<std::uint8_t> const& itemData) {
    if (itemData.size() < OffsetFieldSize) {
        return {};
    }
    // The offset is big-endian and held in 64 bits, so adding the field size cannot wrap even for
    // the largest value. Bytes 00 00 00 06 give 6, which puts the TIFF header at 4 + 6 = 10.
    std::uint64_t const offset = std::uint64_t{itemData[0]} << 24 | std::uint64_t{itemData[1]} << 16 |
                                 std::uint64_t{itemData[2]} << 8 | itemData[3];
    // The bounds test comes first, since IsTiffHeader reads four bytes.
    auto const holdsHeaderAt = [&](std::uint64_t position) {
        return position + 4 <= itemData.size() && IsTiffHeader(itemData.data() + position);
    };
    if (holdsHeaderAt(OffsetFieldSize + offset)) {
        return ExifBlockFrom(itemData, OffsetFieldSize + offset);
    }
    // Some writers get the offset wrong; the TIFF header then follows "Exif" and two zero bytes.
    std::size_t const last = std::min(itemData.size(), OffsetFieldSize + TiffHeaderSearchSpan);
    // The search starts at 10, the first place with room for the six header bytes after the offset
    // field, and ends by position 67 or the item's end.
    for (std::size_t position = OffsetFieldSize + ExifHeader.size(); position < last; ++position) {
        // Both marks are required, because four matching bytes alone could turn up by chance. At
        // position 10 the "Exif" header is compared with bytes 4 to 9.
        if (holdsHeaderAt(position) && std::equal(ExifHeader.begin(), ExifHeader.end(),
                                                  itemData.begin() + (position - ExifHeader.size()))) {
            return ExifBlockFrom(itemData, position);
        }
    }
    return {};
}

} // namespace HEIC
