#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace HEIC {

// The parts one after the other in one buffer, sized once (names, headers and payloads of metadata
// segments and chunks).
inline std::vector<std::uint8_t>
ConcatenateBytes(std::initializer_list<std::span<std::uint8_t const>> parts) {
    std::size_t size = 0;
    for (std::span<std::uint8_t const> const& part : parts) {
        size += part.size();
    }
    std::vector<std::uint8_t> bytes(size);
    auto next = bytes.begin();
    for (std::span<std::uint8_t const> const& part : parts) {
        next = std::copy(part.begin(), part.end(), next);
    }
    return bytes;
}

// A name's characters with its terminating zero byte.
template <std::size_t N> std::span<std::uint8_t const> NameBytes(char const (&name)[N]) {
    return {reinterpret_cast<std::uint8_t const*>(name), N};
}

} // namespace HEIC
