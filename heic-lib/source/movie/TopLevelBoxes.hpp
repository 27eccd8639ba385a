#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace HEIC {

// Where one top-level box of a movie file lies, header included.
struct TopLevelBox {
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The top-level boxes of a movie file in file order. Throws "The movie file is damaged" unless the file
// is a sequence of whole boxes.
std::vector<TopLevelBox> ReadTopLevelBoxes(std::istream& file);

// The whole boxes from the start of the file up to the first bytes that form none: some cameras append a
// trailer of their own after the last box, which players pass over.
std::vector<TopLevelBox> ReadLeadingTopLevelBoxes(std::istream& file);

// The bytes of one box, header included. Throws "The movie file is damaged" when they cannot be read.
std::vector<std::uint8_t> ReadBoxBytes(std::istream& file, TopLevelBox const& box);

} // namespace HEIC
