/*
 * Turns the bytes of a movie header into a tree of boxes and back. ParseAll descends into the
 * container types and keeps the content of other boxes as raw payload, so boxes it knows nothing
 * about survive unchanged. Sizes are not stored but computed from the content by Size, so a caller
 * can alter payloads and children freely before AppendTo writes the tree.
 */
#include "movie/MovieBox.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace HEIC {

namespace {

constexpr std::array<std::string_view, 5> containerTypes = {"moov", "trak", "mdia", "minf", "stbl"};
constexpr std::uint64_t compactHeaderSize = 8;
constexpr std::uint64_t largeHeaderSize = 16;

[[noreturn]] void Damaged() {
    throw std::runtime_error("The movie header is damaged");
}

std::uint64_t ReadBigEndian(std::span<std::uint8_t const> bytes, std::size_t offset, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < length; ++index) {
        value = value << 8 | bytes[offset + index];
    }
    return value;
}

void AppendBigEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t length) {
    for (std::size_t index = length; index-- > 0;) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
    }
}

bool IsContainerType(std::string_view type) {
    return std::find(containerTypes.begin(), containerTypes.end(), type) != containerTypes.end();
}

// The 4-byte size field counts the header too, so the compact form ends at 4294967287 bytes of
// content. AppendTo picks its form from the total size and comes to the same choice.
std::uint64_t HeaderSize(std::uint64_t contentSize) {
    return contentSize + compactHeaderSize <= std::numeric_limits<std::uint32_t>::max() ? compactHeaderSize
                                                                                        : largeHeaderSize;
}

} // namespace

std::vector<MovieBox> MovieBox::ParseAll(std::span<std::uint8_t const> bytes) {
    std::vector<MovieBox> boxes;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < compactHeaderSize) {
            // QuickTime writers may end a list of boxes with a zero terminator.
            if (std::all_of(bytes.begin() + offset, bytes.end(),
                            [](std::uint8_t byte) { return byte == 0; })) {
                break;
            }
            Damaged();
        }
        std::uint64_t size = ReadBigEndian(bytes, offset, 4);
        std::uint64_t header = compactHeaderSize;
        // A size of 1 means that the real size follows the type as 8 bytes, which makes the header
        // 16 bytes long.
        if (size == 1) {
            if (bytes.size() - offset < largeHeaderSize) {
                Damaged();
            }
            size = ReadBigEndian(bytes, offset + 8, 8);
            header = largeHeaderSize;
        } else if (size == 0) {
            // A box that runs to the end of what holds it.
            size = bytes.size() - offset;
        }
        // A size below the header would make the content length wrap around, and a size of at
        // least 8 also guarantees that the loop moves forward.
        if (size < header || size > bytes.size() - offset) {
            Damaged();
        }
        MovieBox box;
        box.type.assign(reinterpret_cast<char const*>(bytes.data() + offset + 4), 4);
        std::span<std::uint8_t const> const content = bytes.subspan(offset + header, size - header);
        box.isContainer = IsContainerType(box.type);
        if (box.isContainer) {
            box.children = ParseAll(content);
        } else {
            box.payload.assign(content.begin(), content.end());
        }
        boxes.push_back(std::move(box));
        offset += size;
    }
    return boxes;
}

// This may differ from the size that was read: a small box that came with a 16-byte header is
// counted and written with 8.
std::uint64_t MovieBox::Size() const {
    std::uint64_t content = payload.size();
    for (MovieBox const& child : children) {
        content += child.Size();
    }
    return content + HeaderSize(content);
}

void MovieBox::AppendTo(std::vector<std::uint8_t>& bytes) const {
    std::uint64_t const size = Size();
    if (size <= std::numeric_limits<std::uint32_t>::max()) {
        AppendBigEndian(bytes, size, 4);
        bytes.insert(bytes.end(), type.begin(), type.end());
    } else {
        AppendBigEndian(bytes, 1, 4);
        bytes.insert(bytes.end(), type.begin(), type.end());
        AppendBigEndian(bytes, size, 8);
    }
    // A parsed box has either payload or children, so their order matters only for a box built
    // with both.
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    for (MovieBox const& child : children) {
        child.AppendTo(bytes);
    }
}

// Looks at direct children only and returns the first match, or null. The pointer is valid until
// children changes.
MovieBox const* MovieBox::FindChild(std::string_view childType) const {
    auto const found = std::find_if(children.begin(), children.end(),
                                    [&](MovieBox const& child) { return child.type == childType; });
    return found != children.end() ? &*found : nullptr;
}

// Removes all direct children of the type, not just the first.
void MovieBox::RemoveChildren(std::string_view childType) {
    std::erase_if(children, [&](MovieBox const& child) { return child.type == childType; });
}

} // namespace HEIC
