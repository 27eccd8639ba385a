#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

class File;

// What an output picture carries over from its source: the ICC profile (always, when there is one), the
// EXIF block, the XMP packet and the IPTC datasets (only when the user keeps EXIF data).
struct ImageMetadata {
    std::vector<std::uint8_t> iccProfile;
    // An APP1 payload: "Exif", two zero bytes and the TIFF structure.
    std::vector<std::uint8_t> exifBlock;
    // The kept EXIF block names an Orientation, so viewers of a JPEG rotate the picture and its pixels
    // can stay as they are.
    bool exifOrientation = false;
    std::vector<std::uint8_t> xmpPacket;
    // IPTC-IIM datasets, as a HEIF `iptc` item or a Photoshop IPTC resource holds them.
    std::vector<std::uint8_t> iptcRecords = {};
};

// The largest EXIF block one APP1 segment holds: its 16-bit length counts itself too.
inline constexpr std::size_t MaxExifBlockSize = 65533;
// The largest XMP packet one APP1 segment holds after the XMP namespace name.
inline constexpr std::size_t MaxXmpPacketSize = 65504;
// The largest APP13 payload, the Photoshop header and IPTC resource around the datasets included.
inline constexpr std::size_t MaxPhotoshopPayloadSize = 65533;

// The metadata an output of the item takes over: the ICC profile of its first colour property (for a grid
// without one, of the first tile that has one), and with keepEXIF the EXIF block, with whether it names
// an Orientation, the XMP packet and the IPTC datasets of the items that describe it
// (FindPictureDescription). An Exif item that holds no TIFF structure is left out and logged under name.
ImageMetadata GatherImageMetadata(File const& file, std::uint32_t itemID, bool keepEXIF,
                                  std::string const& name);

// IFD0's Orientation (1 to 8 as EXIF numbers them), 0 when the block names none or does not parse.
std::uint16_t ExifOrientation(std::vector<std::uint8_t> const& block);

// The block parses as EXIF and its IFD0 has an Orientation.
bool ExifBlockHasOrientation(std::vector<std::uint8_t> const& block);

// Makes the orientation the metadata states match the pixels written: with pixelsUpright (the pixels were
// rotated upright, as PNG output always is) the EXIF Orientation becomes 1; the XMP orientation then
// follows the EXIF one, or is 1 when the EXIF block names none.
void AlignOrientation(ImageMetadata& metadata, bool pixelsUpright);

// Leaves out what a JPEG file cannot hold: an EXIF block larger than one APP1 segment is shrunk (the
// embedded thumbnail first, then the maker note) and left out only when that does not do (it is never
// split, so viewers do not misread it); an XMP packet larger than one segment; IPTC datasets that exiv2
// cannot read or that do not fit one APP13 segment; an ICC profile of more chunks than the count byte
// can number. Each change is told through the task log under the file's name;
// the picture is still written.
void LeaveOutOversizedMetadata(ImageMetadata& metadata, std::string const& name);

} // namespace HEIC
