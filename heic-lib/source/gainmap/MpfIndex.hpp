#pragma once

// The Multi-Picture Format index (CIPA DC-007) of a JPEG file made of a primary picture and its gain map:
// an APP2 payload "MPF" with a big-endian TIFF structure of one MP Index IFD.

#include <cstdint>
#include <vector>

namespace HEIC {

// The APP2 payload naming two pictures: the primary of primarySize bytes at the start of the file, and
// the gain map of gainMapSize bytes that starts gainMapOffset bytes after the TIFF header (the byte after
// "MPF" and its zero byte). Its size does not depend on the numbers.
std::vector<std::uint8_t> MpfPayload(std::uint32_t primarySize, std::uint32_t gainMapSize,
                                     std::uint32_t gainMapOffset);

// Bytes of the payload before its TIFF header.
inline constexpr std::uint32_t mpfSignatureSize = 4;

} // namespace HEIC
