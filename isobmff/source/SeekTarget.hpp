#pragma once

// The seek rule shared by the file and the memory stream.

#include <ISOBMFF/BinaryStream.hpp>

#include <cstdint>
#include <stdexcept>

namespace ISOBMFF {
// The new position for a seek, or "Invalid seek offset" when it would leave [0, size]. Relative
// seeks use unsigned arithmetic, so a target before the start wraps and is caught by the size test.
inline uint64_t SeekTarget(uint64_t position, uint64_t size, int64_t offset,
                           BinaryStream::SeekOrigin origin) {
    uint64_t target = 0;
    if (origin == BinaryStream::FromStart) {
        if (offset < 0) {
            throw std::runtime_error("Invalid seek offset");
        }
        target = static_cast<uint64_t>(offset);
    } else if (origin == BinaryStream::FromEnd) {
        if (offset > 0) {
            throw std::runtime_error("Invalid seek offset");
        }
        target = size + static_cast<uint64_t>(offset);
    } else {
        target = position + static_cast<uint64_t>(offset);
    }
    if (target > size) {
        throw std::runtime_error("Invalid seek offset");
    }
    return target;
}
} // namespace ISOBMFF
