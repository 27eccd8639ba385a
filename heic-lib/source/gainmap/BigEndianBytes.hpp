#pragma once

#include <cstdint>
#include <vector>

namespace HEIC {

// Appends the low 16 bits of value, most significant byte first (the order of JPEG, MPF and ISO 21496-1).
inline void AppendBigEndian16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

inline std::uint16_t ReadBigEndian16(std::uint8_t const* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline void AppendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    AppendBigEndian16(bytes, value >> 16);
    AppendBigEndian16(bytes, value & 0xFFFF);
}

} // namespace HEIC
