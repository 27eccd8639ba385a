#pragma once

#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/DisplayableObject.hpp>

#include "Text.hpp"

#include <cstdint>

namespace ISOBMFF {
// The timing fields shared by the movie and media headers. Version 1 stores the times and the
// duration in 64 bits; every other version uses the 32-bit layout.
struct HeaderTimes {
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
};

inline uint64_t ReadHeaderTime(BinaryStream& stream, uint8_t version) {
    return version == 1 ? stream.ReadU64BE() : stream.ReadU32BE();
}

inline HeaderTimes ReadHeaderTimes(BinaryStream& stream, uint8_t version) {
    HeaderTimes times;
    times.creationTime = ReadHeaderTime(stream, version);
    times.modificationTime = ReadHeaderTime(stream, version);
    times.timescale = stream.ReadU32BE();
    times.duration = ReadHeaderTime(stream, version);
    return times;
}

// Appends the four timing entries in the order both header descriptions show them.
inline void AppendHeaderTimes(DisplayableObject::Properties& properties, const HeaderTimes& times) {
    properties.insert(properties.end(), {{"Creation time", Text::Number(times.creationTime)},
                                         {"Modification time", Text::Number(times.modificationTime)},
                                         {"Timescale", Text::Number(times.timescale)},
                                         {"Duration", Text::Number(times.duration)}});
}
} // namespace ISOBMFF
