#pragma once

#include "exif/ImageMetadata.hpp"
#include "exif/JpegData.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace HEIC {

// The metadata segments of a JPEG file, read from a source and written into an output, in one place:
// APP1 "Exif", APP1 XMP ("http://ns.adobe.com/xap/1.0/"), APP2 "ICC_PROFILE" and APP13 "Photoshop 3.0"
// (the IPTC resource).

// The segments that carry the metadata, in the order they follow the start of image: the Exif APP1, the
// XMP APP1, the ICC profile's APP2 chunks, then the APP13 of the IPTC datasets. A part that does not fit its
// segment is not assembled (LeaveOutOversizedMetadata says so first).
std::vector<std::vector<std::uint8_t>> AssembleJpegAppSegments(ImageMetadata const& metadata);

// The segment carries what goes only when the user keeps EXIF data: EXIF, XMP or Photoshop resources
// (IPTC among them).
bool IsKeptWithExif(JpegSegment const& segment);

// The segment carries EXIF, XMP, Photoshop resources or an ICC profile chunk.
bool IsMetadataSegment(JpegSegment const& segment);

// What a JPEG file carries: its ICC profile (chunks put together in their numbered order), and with
// keepEXIF its EXIF block, with whether it names an Orientation, its XMP packet and the IPTC datasets of
// its Photoshop resources.
ImageMetadata MetadataOfJpeg(JpegData const& jpeg, bool keepEXIF);

// Writes an encoded JPEG picture with the metadata's segments after its start of image, in place of any
// metadata segments of the encoder's own, followed by the extra whole segments (marker, length, payload)
// that go with the picture, such as a multi-picture index. Bytes when there is nothing to insert, or bytes
// that cannot be parsed as JPEG, are written as they are. False when a write fails.
bool WriteJpegWithMetadata(std::FILE* file, std::uint8_t const* jpeg, std::size_t size,
                           ImageMetadata const& metadata,
                           std::vector<std::vector<std::uint8_t>> const& extra = {});

} // namespace HEIC
