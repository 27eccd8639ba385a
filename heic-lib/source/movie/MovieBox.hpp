#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace HEIC {

// One box of a movie's header, held as bytes so that it can be written back changed. The boxes on the way
// from the movie box to the sample tables (moov, trak, mdia, minf, stbl) hold their children; every other
// box keeps its payload as it was read.
struct MovieBox {
    std::string type;
    std::vector<std::uint8_t> payload;
    std::vector<MovieBox> children;
    bool isContainer = false;

    // Throws "The movie header is damaged" unless the bytes are a sequence of whole boxes.
    static std::vector<MovieBox> ParseAll(std::span<std::uint8_t const> bytes);

    // The box as it is written, header included.
    std::uint64_t Size() const;
    void AppendTo(std::vector<std::uint8_t>& bytes) const;

    MovieBox const* FindChild(std::string_view childType) const;
    void RemoveChildren(std::string_view childType);
};

} // namespace HEIC
