#pragma once

#include <ISOBMFF/BinaryStream.hpp>

#include <algorithm>
#include <cstdint>

namespace ISOBMFF {
// The number of table entries worth reserving room for: the declared count, but never more than
// the payload can hold, so a forged count cannot make the reader reserve memory for entries that
// are not there (reading them fails at the end of the payload instead).
inline uint64_t PlausibleEntryCount(BinaryStream& stream, uint64_t declaredCount, uint64_t entrySize) {
    return std::min(declaredCount, stream.RemainingBytes() / entrySize);
}
} // namespace ISOBMFF
