/*
 * Splits a movie stream into its top-level boxes by hopping from header to header, without reading
 * the contents between them. The lenient walk stops at the first bytes that form no whole box; the
 * strict one builds on it and demands that the boxes end exactly where the file does. A box found
 * this way can then be loaded whole. Every read sets its own position in the stream.
 */
#include "movie/TopLevelBoxes.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace HEIC {

namespace {

// Far beyond any movie header; keeps a damaged size from asking for all memory.
constexpr std::uint64_t largestHeaderBox = std::uint64_t(1) << 30;

[[noreturn]] void Damaged() {
    throw std::runtime_error("The movie file is damaged");
}

std::uint64_t BigEndian(std::uint8_t const* bytes, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < length; ++index) {
        value = value << 8 | bytes[index];
    }
    return value;
}

std::uint64_t FileSize(std::istream& file) {
    // An earlier read may have left an end or fail flag, with which seekg and tellg would fail.
    file.clear();
    file.seekg(0, std::ios::end);
    std::streamoff const size = file.tellg();
    if (size < 0) {
        Damaged();
    }
    return static_cast<std::uint64_t>(size);
}

// Nothing where the bytes form no whole box.
std::optional<TopLevelBox> ReadBoxAt(std::istream& file, std::uint64_t offset, std::uint64_t fileSize) {
    std::array<std::uint8_t, 16> header{};
    // Fewer than 16 bytes may be left: an 8-byte box at the very end is still whole.
    std::uint64_t const available = std::min<std::uint64_t>(header.size(), fileSize - offset);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (available < 8 ||
        !file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(available))) {
        return std::nullopt;
    }
    TopLevelBox box{std::string(reinterpret_cast<char const*>(header.data() + 4), 4), offset,
                    BigEndian(header.data(), 4)};
    std::uint64_t headerSize = 8;
    // A size of 1 says that the real size follows the type as 64 bits, so the header takes 16
    // bytes.
    if (box.size == 1) {
        if (available < 16) {
            return std::nullopt;
        }
        box.size = BigEndian(header.data() + 8, 8);
        headerSize = 16;
    } else if (box.size == 0) {
        // The last box may run to the end of the file.
        box.size = fileSize - offset;
    }
    // The lower bound keeps the walk moving on: a box of size 5 would put the next offset inside
    // this header.
    if (box.size < headerSize || box.size > fileSize - offset) {
        return std::nullopt;
    }
    return box;
}

} // namespace

std::vector<TopLevelBox> ReadLeadingTopLevelBoxes(std::istream& file) {
    std::uint64_t const fileSize = FileSize(file);
    std::vector<TopLevelBox> boxes;
    for (std::uint64_t offset = 0; offset < fileSize; offset += boxes.back().size) {
        std::optional<TopLevelBox> const box = ReadBoxAt(file, offset, fileSize);
        if (!box) {
            break;
        }
        boxes.push_back(*box);
    }
    return boxes;
}

std::vector<TopLevelBox> ReadTopLevelBoxes(std::istream& file) {
    std::vector<TopLevelBox> boxes = ReadLeadingTopLevelBoxes(file);
    // An empty file passes with no boxes: both sides are 0.
    std::uint64_t const end = boxes.empty() ? 0 : boxes.back().offset + boxes.back().size;
    if (end != FileSize(file)) {
        Damaged();
    }
    return boxes;
}

std::vector<std::uint8_t> ReadBoxBytes(std::istream& file, TopLevelBox const& box) {
    if (box.size > largestHeaderBox) {
        Damaged();
    }
    std::vector<std::uint8_t> bytes(box.size);
    file.clear();
    file.seekg(static_cast<std::streamoff>(box.offset));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        Damaged();
    }
    return bytes;
}

} // namespace HEIC
