#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace HEIC {

// What an overlay ("iovl") item's data says: the canvas size and fill colour, and where each of its
// layers (its "dimg" references, in order) goes. Offsets are those of the layers' top-left corners and
// may be negative or lie beyond the canvas.
struct OverlayDescriptor {
    struct Offset {
        std::int64_t x = 0;
        std::int64_t y = 0;
    };
    std::array<std::uint16_t, 4> fill{}; // red, green, blue, alpha, 16 bits each
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Offset> offsets;

    // Reads the item data of an overlay of layerCount layers: version 0; flags bit 0 makes the size and
    // offset fields 32 bits wide instead of 16. Throws when the data is of another version or holds
    // fewer offsets than layers.
    static OverlayDescriptor Read(std::vector<std::uint8_t> const& data, std::size_t layerCount);
};

} // namespace HEIC
