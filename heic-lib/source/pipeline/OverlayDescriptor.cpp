/*
 * Parses an overlay item's payload strictly front to back: version, flags, fill colour, canvas
 * size, then one offset pair per layer. One flag bit sets the width of the size and offset fields
 * alike. The bytes left are counted before each group of reads, so truncated data ends in an
 * exception.
 */
#include "pipeline/OverlayDescriptor.hpp"

#include <ISOBMFF/BinaryDataStream.hpp>

#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

// The size fields are unsigned, the offsets two's complement of the same width.
std::uint32_t ReadField(ISOBMFF::BinaryStream& stream, bool wide) {
    return wide ? stream.ReadU32BE() : stream.ReadU16BE();
}

// The cast to the signed type of the field's own width must come before widening: 0xFFFE in a
// 16-bit field gives -2, not 65534.
std::int64_t ReadOffset(ISOBMFF::BinaryStream& stream, bool wide) {
    return wide ? static_cast<std::int32_t>(stream.ReadU32BE())
                : static_cast<std::int16_t>(stream.ReadU16BE());
}

} // namespace

OverlayDescriptor OverlayDescriptor::Read(std::vector<std::uint8_t> const& data, std::size_t layerCount) {
    ISOBMFF::BinaryDataStream stream(data);
    auto const remaining = [&stream] { return stream.RemainingBytes(); };
    if (remaining() < 2) {
        throw std::runtime_error("Overlay description is truncated");
    }
    std::uint8_t const version = stream.ReadU8();
    if (version != 0) {
        throw std::runtime_error("Overlay description of version " + std::to_string(version) +
                                 " is not supported");
    }
    bool const wide = (stream.ReadU8() & 1) != 0;
    std::uint64_t const field = wide ? 4 : 2;
    if (remaining() < 8 + 2 * field) {
        throw std::runtime_error("Overlay description is truncated");
    }
    OverlayDescriptor descriptor;
    for (std::uint16_t& channel : descriptor.fill) {
        channel = stream.ReadU16BE();
    }
    descriptor.width = ReadField(stream, wide);
    descriptor.height = ReadField(stream, wide);
    // Dividing avoids overflow from a huge layerCount and bounds the resize by the data present.
    // With 20 bytes left and 16-bit fields, 20 / 4 allows five layers; surplus bytes are ignored.
    if (remaining() / (2 * field) < layerCount) {
        throw std::runtime_error("Overlay description holds " + std::to_string(remaining() / (2 * field)) +
                                 " offsets for " + std::to_string(layerCount) + " layers");
    }
    descriptor.offsets.resize(layerCount);
    for (Offset& offset : descriptor.offsets) {
        offset.x = ReadOffset(stream, wide);
        offset.y = ReadOffset(stream, wide);
    }
    return descriptor;
}

} // namespace HEIC
