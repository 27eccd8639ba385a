#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace HEIC {

// The wrappers IPTC-IIM datasets travel in outside a HEIF `iptc` item: in a JPEG, resource 0x0404 of the
// Photoshop image resource blocks of an APP13 "Photoshop 3.0" segment (where exiftool and Photoshop put
// them); in a PNG, ImageMagick's raw profile text.

// The APP13 payload for the datasets: "Photoshop 3.0", its zero byte and one "8BIM" IPTC resource with an
// empty name, laid out by exiv2. Empty when exiv2 finds no dataset in the bytes.
std::vector<std::uint8_t> PhotoshopIptcPayload(std::vector<std::uint8_t> const& records);

// The payload starts with "Photoshop 3.0" and its zero byte.
bool IsPhotoshopPayload(std::span<std::uint8_t const> payload);

// The datasets of the first IPTC resource among the Photoshop resources of the APP13 payloads, taken
// one after the other without their headers (a large set of resources spans several segments); empty
// without one.
std::vector<std::uint8_t>
IptcRecordsOfPhotoshopPayloads(std::vector<std::span<std::uint8_t const>> const& payloads);

// The bytes in ImageMagick's raw profile layout, which exiftool, exiv2 and ImageMagick read from PNG text
// chunks: a newline, the profile type, a newline, the byte count right-aligned in 8 columns, then the bytes
// in lower-case hex, 36 to a line and each line after a newline, and a closing newline.
std::string RawProfileText(std::string_view type, std::span<std::uint8_t const> bytes);

} // namespace HEIC
