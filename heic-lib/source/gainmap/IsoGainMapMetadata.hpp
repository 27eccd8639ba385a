#pragma once

// The binary gain map metadata of ISO 21496-1: in a HEIF `tmap` item behind one version byte, in a JPEG
// APP2 segment behind the "urn:iso:std:iso:ts:21496:-1" name.

#include "gainmap/GainMapMetadata.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC {

// The metadata, or nothing when the bytes are cut short, need a newer reader, hold a zero denominator or
// describe an HDR base picture (which an SDR JPEG cannot carry).
std::optional<GainMapMetadata> ParseIsoGainMapMetadata(std::vector<std::uint8_t> const& bytes);

// The same from the data of a `tmap` item: version 0, then the metadata.
std::optional<GainMapMetadata> ParseToneMapItem(std::vector<std::uint8_t> const& data);

// The metadata in its binary form, each number as a fraction of its own denominator.
std::vector<std::uint8_t> SerializeIsoGainMapMetadata(GainMapMetadata const& metadata);

// What the primary picture of a JPEG carries: only the versions, telling readers to look for the metadata
// with the gain map.
std::vector<std::uint8_t> IsoGainMapVersion();

} // namespace HEIC
