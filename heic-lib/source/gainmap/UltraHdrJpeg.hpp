#pragma once

#include "exif/ImageMetadata.hpp"
#include "exif/JpegData.hpp"
#include "gainmap/ContainerXmp.hpp"
#include "gainmap/GainMapMetadata.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace HEIC {

// An encoded picture: its bytes, owned by someone else.
struct EncodedJpeg {
    std::uint8_t const* data = nullptr;
    std::size_t size = 0;
};

// Writes an Ultra HDR JPEG: the primary picture with its metadata, its XMP packet (the source's, when kept)
// holding hdrgm:Version and the Container:Directory, the ISO 21496-1 version and an MPF index of both
// pictures, followed by the gain map JPEG with its own hdrgm XMP and ISO 21496-1 metadata. When the encoder's
// bytes cannot be parsed the primary picture is written alone, as a plain JPEG. With motionPhoto the
// directory also names the video that the caller appends after the gain map. False when a write fails.
bool WriteUltraHdrJpeg(std::FILE* file, EncodedJpeg primary, ImageMetadata const& metadata,
                       EncodedJpeg gainMap, GainMapMetadata const& gainMapMetadata,
                       std::optional<MotionPhotoItem> const& motionPhoto = std::nullopt);

} // namespace HEIC
