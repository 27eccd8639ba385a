#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

// Edits of EXIF blocks and XMP packets, made with exiv2: it lays a TIFF structure out anew with every
// offset and the maker note moved along, where patching bytes could only change values in place. Each
// edit leaves its input as it is when exiv2 cannot read it, so nothing is lost to a failed edit.

// The EXIF block (an APP1 payload: "Exif", two zero bytes, TIFF) with IFD0's Orientation set to
// orientation; unchanged when it names no Orientation or already that one.
std::vector<std::uint8_t> ExifBlockWithOrientation(std::vector<std::uint8_t> const& block,
                                                   std::uint16_t orientation);

// The XMP packet with tiff:Orientation set to orientation; unchanged when it names no orientation or
// already that one.
std::vector<std::uint8_t> XmpPacketWithOrientation(std::vector<std::uint8_t> const& packet,
                                                   std::uint16_t orientation);

// The XMP packet without what it says of other pictures and files in the same file: the Container
// directory (namespace http://ns.google.com/photos/1.0/container/ and its items), the gain map
// description (hdrgm) and the motion photo properties (GCamera MotionPhoto* and MicroVideo*). A writer adds
// back the ones its output holds, so that no output claims a gain map or a video it does not have.
// Unchanged when it has none of them; empty when it cannot be read, since what it claims is unknown.
std::vector<std::uint8_t> XmpPacketWithoutContainerClaims(std::vector<std::uint8_t> const& packet);

// What an XMP packet says its file holds after the picture: a gain map (a Container item of that
// semantic) and a motion photo's video (a Container item of that semantic, or GCamera's MotionPhoto or
// MicroVideo flag set). Nothing for a packet that cannot be read.
struct ContainerClaims {
    bool gainMap = false;
    bool motionPhotoVideo = false;
};
ContainerClaims ContainerClaimsOf(std::vector<std::uint8_t> const& packet);

// An EXIF block made to fit limit bytes, and what was left out for it, in the order it was tried: the
// embedded thumbnail (IFD1), then the maker note, then the tags exiv2 finds too large for one JPEG segment.
// The block is empty when even that does not fit.
struct ShrunkExifBlock {
    std::vector<std::uint8_t> block;
    std::vector<std::string> leftOut;
};
ShrunkExifBlock ShrinkExifBlock(std::vector<std::uint8_t> const& block, std::size_t limit);

} // namespace HEIC
