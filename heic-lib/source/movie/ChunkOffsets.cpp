/*
 * Rewrites the chunk offsets in a movie's sample tables when media data changes its place.
 * MoveChunkOffsets walks down the container boxes and passes each offset table to MoveTable, after
 * WidenTable if 64-bit entries are asked for. ReadEntry and WriteEntry do not check bounds, so
 * EntryCount has to validate a table first.
 */
#include "movie/ChunkOffsets.hpp"

#include <limits>
#include <stdexcept>

namespace HEIC {

namespace {

// Version and flags, then the entry count.
constexpr std::size_t tableHeaderSize = 8;

std::uint64_t ReadEntry(std::vector<std::uint8_t> const& payload, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = value << 8 | payload[offset + index];
    }
    return value;
}

void WriteEntry(std::vector<std::uint8_t>& payload, std::size_t offset, std::size_t width,
                std::uint64_t value) {
    for (std::size_t index = width; index-- > 0;) {
        payload[offset + index] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::size_t EntryCount(MovieBox const& table, std::size_t width) {
    if (table.payload.size() < tableHeaderSize) {
        throw std::runtime_error("The movie header is damaged");
    }
    std::size_t const count = ReadEntry(table.payload, 4, 4);
    // Dividing the room instead of multiplying the count cannot overflow: a 20-byte payload has
    // room for 12 / 4 = 3 entries of 4 bytes.
    if ((table.payload.size() - tableHeaderSize) / width < count) {
        throw std::runtime_error("The movie header is damaged");
    }
    return count;
}

void WidenTable(MovieBox& table) {
    std::size_t const count = EntryCount(table, 4);
    std::vector<std::uint8_t> wide(table.payload.begin(), table.payload.begin() + tableHeaderSize);
    wide.resize(tableHeaderSize + 8 * count);
    for (std::size_t entry = 0; entry < count; ++entry) {
        WriteEntry(wide, tableHeaderSize + 8 * entry, 8,
                   ReadEntry(table.payload, tableHeaderSize + 4 * entry, 4));
    }
    table.type = "co64";
    table.payload = std::move(wide);
}

// Entries are written even when they do not fit and then lose their upper bytes, so after false
// the box is unusable and the caller must start again from an unchanged copy.
bool MoveTable(MovieBox& table, OffsetMove const& move) {
    std::size_t const width = table.type == "co64" ? 8 : 4;
    std::size_t const count = EntryCount(table, width);
    bool fits = true;
    for (std::size_t entry = 0; entry < count; ++entry) {
        std::size_t const at = tableHeaderSize + width * entry;
        std::uint64_t const moved = move(ReadEntry(table.payload, at, width));
        fits = fits && (width == 8 || moved <= std::numeric_limits<std::uint32_t>::max());
        WriteEntry(table.payload, at, width, moved);
    }
    return fits;
}

} // namespace

bool MoveChunkOffsets(MovieBox& box, OffsetMove const& move, bool wide) {
    bool fits = true;
    for (MovieBox& child : box.children) {
        // Widening renames the table to co64, so the next check moves it with 8-byte entries.
        if (child.type == "stco" && wide) {
            WidenTable(child);
        }
        if (child.type == "stco" || child.type == "co64") {
            // The call stands before fits so that the remaining tables are still moved after one
            // that did not fit.
            fits = MoveTable(child, move) && fits;
        } else if (child.isContainer) {
            fits = MoveChunkOffsets(child, move, wide) && fits;
        }
    }
    return fits;
}

} // namespace HEIC
