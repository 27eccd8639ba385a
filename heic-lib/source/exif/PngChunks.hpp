#pragma once

#include "exif/ImageMetadata.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace HEIC {

// The ancillary chunks of a PNG output, in one place: the ICC profile as "iCCP", the EXIF block as
// "eXIf" (the TIFF structure without the "Exif" header), the XMP packet as the "iTXt" chunk with the
// keyword "XML:com.adobe.xmp" and the IPTC datasets as the "zTXt" chunk "Raw profile type iptc".

// The chunks that carry the metadata (length, type, data and CRC each), in the order they follow IHDR.
std::vector<std::vector<std::uint8_t>> AssemblePngAncillaryChunks(ImageMetadata const& metadata);

// Writes an encoded PNG picture with the metadata's chunks right after its IHDR chunk, in place of any of
// the encoder's own, and without a pHYs chunk that states a zero pixel aspect ratio; an sRGB chunk goes
// when an ICC profile comes in (a file has one or the other). Bytes that are no PNG this can walk are
// written as they are. False when a write fails.
bool WritePngWithMetadata(std::FILE* file, std::uint8_t const* png, std::size_t size,
                          ImageMetadata const& metadata);

} // namespace HEIC
