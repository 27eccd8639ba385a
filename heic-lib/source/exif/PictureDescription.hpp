#pragma once

#include <cstdint>
#include <vector>

namespace HEIC {

class File;

// The metadata items that describe one picture of a file: the Exif item, the XMP item (a "mime" item of
// type application/rdf+xml) and the IPTC item (of type "iptc", IPTC-IIM datasets) whose `cdsc` reference
// points at the picture, or else at one of its tiles. A file's last Exif item may belong to another picture
// (the other eye of a stereo pair, the second shot of a burst), so the link decides. Only an item that
// describes nothing at all is taken for the primary picture as the file's own. Item ID 0 means none.
struct PictureDescription {
    std::uint32_t exifItemID = 0;
    std::uint32_t xmpItemID = 0;
    std::uint32_t iptcItemID = 0;
};

PictureDescription FindPictureDescription(File const& file, std::uint32_t pictureID);

// The picture's EXIF block as one APP1 payload ("Exif", two zero bytes, the TIFF structure); empty when no
// Exif item describes it or the item holds no TIFF structure.
std::vector<std::uint8_t> ExifBlockOfPicture(File const& file, std::uint32_t pictureID);

// The picture's XMP packet as the item holds it; empty when no XMP item describes it.
std::vector<std::uint8_t> XmpPacketOfPicture(File const& file, std::uint32_t pictureID);

// The picture's IPTC-IIM datasets as the item holds them; empty when no IPTC item describes it.
std::vector<std::uint8_t> IptcRecordsOfPicture(File const& file, std::uint32_t pictureID);

// An Exif item's bytes as one APP1 payload. The item starts with a 32-bit offset from its end to the TIFF
// header: 6 past "Exif" and two zero bytes (Apple), 10 past a whole APP1 header (FF E1, length, "Exif"),
// or 0 for a bare TIFF structure. An offset that misses the header is searched past; empty when there is
// no TIFF header.
std::vector<std::uint8_t> ExifBlockOfItem(std::vector<std::uint8_t> const& itemData);

} // namespace HEIC
