#pragma once

// The headroom of an Apple HDR photo: how many times brighter than SDR white its gain map may make the
// brightest areas.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// Apple's published rule from the maker note values HDRHeadroom (tag 33) and HDRGain (tag 48): a number of
// stops, piecewise linear in HDRGain with pieces chosen by HDRHeadroom, and 2 to that power (at least 1).
double AppleHeadroom(double hdrHeadroom, double hdrGain);

// The headroom that the gain map's XMP gives (HDRGainMap:HDRGainMapHeadroom), when it gives one above 1.
std::optional<double> AppleHeadroomFromXmp(std::string const& xmp);

// The headroom by AppleHeadroom from the Apple maker note of an EXIF block ("Exif", two zero bytes, then
// the TIFF structure); nothing when the block has no Apple maker note with an HDRHeadroom. A missing
// HDRGain counts as 0.
std::optional<double> AppleHeadroomFromExif(std::vector<std::uint8_t> const& exifBlock);

} // namespace HEIC
