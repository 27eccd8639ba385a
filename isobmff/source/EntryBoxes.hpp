#pragma once

#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/Parser.hpp>

#include <memory>
#include <vector>

namespace ISOBMFF {
// Reads the rest of a payload as a sequence of boxes, in file order, through the parser's registry.
inline std::vector<std::shared_ptr<Box>> ReadChildBoxes(Parser& parser, BinaryStream& stream) {
    ContainerBox entries("????");
    entries.ReadPayload(parser, stream);
    return entries.GetChildren();
}

// The entry lists of "dref" and "stsd": a 32-bit entry count, then the entries as boxes. The
// count is not trusted: the entries are whatever boxes the payload really holds.
inline std::vector<std::shared_ptr<Box>> ReadCountedEntryBoxes(Parser& parser, BinaryStream& stream) {
    stream.ReadU32BE();
    return ReadChildBoxes(parser, stream);
}
} // namespace ISOBMFF
