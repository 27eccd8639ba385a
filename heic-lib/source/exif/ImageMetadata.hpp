#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace HEIC {

class File;

// What a JPEG output carries over from its source: the ICC profile (always, when there is one) and the
// EXIF block (only when the user keeps EXIF data).
struct ImageMetadata {
    std::vector<std::uint8_t> iccProfile;
    // An APP1 payload: "Exif", two zero bytes and the TIFF structure.
    std::vector<std::uint8_t> exifBlock;
    // The kept EXIF block names an Orientation, so viewers rotate the picture and the pixels stay as
    // they are.
    bool exifOrientation = false;
};

// The largest EXIF block one APP1 segment holds: its 16-bit length counts itself too.
inline constexpr std::size_t MaxExifBlockSize = 65533;

// The metadata a JPEG output of the item takes over: the ICC profile of its first colour property (for a
// grid without one, of the first tile that has one), and with keepEXIF the EXIF block of the Exif item
// that describes the item (FindPictureDescription) with whether it names an Orientation. What a JPEG file
// cannot hold is left out and logged under name.
ImageMetadata GatherImageMetadata(File const& file, std::uint32_t itemID, bool keepEXIF,
                                  std::string const& name);

// The block parses as EXIF and its IFD0 has an Orientation.
bool ExifBlockHasOrientation(std::vector<std::uint8_t> const& block);

// Drops what a JPEG file cannot hold: an EXIF block larger than one APP1 segment (never split, so viewers
// do not misread it) and an ICC profile of more chunks than the count byte can number. Each drop is told
// through the task log under the file's name; the picture is still written.
void LeaveOutOversizedMetadata(ImageMetadata& metadata, std::string const& name);

// Writes an encoded JPEG picture with the metadata inserted after its start of image. Bytes that carry no
// metadata, or that cannot be parsed as JPEG, are written as they are. False when a write fails.
bool WriteJpegWithMetadata(std::FILE* file, std::uint8_t const* jpeg, std::size_t size,
                           ImageMetadata const& metadata);

} // namespace HEIC
