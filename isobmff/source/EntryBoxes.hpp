#pragma once

#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/ContainerBox.hpp>

#include <memory>
#include <vector>

namespace ISOBMFF {
// The entry lists of "dref" and "stsd": a 32-bit entry count, then the entries as boxes. The
// count is not trusted: the entries are whatever boxes the payload really holds.
inline std::vector<std::shared_ptr<Box>> ReadCountedEntryBoxes(Parser& parser, BinaryStream& stream) {
    stream.ReadU32BE();
    return ContainerBox::ReadChildBoxes(parser, stream);
}
} // namespace ISOBMFF
