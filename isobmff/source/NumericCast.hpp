#pragma once

// Checked conversions between the unsigned positions and sizes of the streams and the signed
// offsets of the standard file library.

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace ISOBMFF {
inline int64_t ToSignedOffset(uint64_t value) {
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        throw std::runtime_error("Bad numeric cast");
    }
    return static_cast<int64_t>(value);
}

inline uint64_t ToUnsignedSize(int64_t value) {
    if (value < 0) {
        throw std::runtime_error("Bad numeric cast");
    }
    return static_cast<uint64_t>(value);
}
} // namespace ISOBMFF
