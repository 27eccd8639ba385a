#include "movie/TrackBoxes.hpp"

#include <stdexcept>

namespace HEIC {

namespace {

// Version and flags, then the entry count, of a sample description (stsd).
constexpr std::size_t descriptionHeaderSize = 8;
// A visual sample entry's fields ahead of its boxes: the sample entry's reserved bytes and data reference
// index (8), then pre-defined and reserved words, size, resolution, frame count, compressor name, depth
// and the pre-defined -1 (70).
constexpr std::size_t visualEntryFieldsSize = 78;
constexpr std::size_t boxHeaderSize = 8;

std::uint32_t ReadU32(std::vector<std::uint8_t> const& bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) {
        throw std::runtime_error("The movie header is damaged");
    }
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

MovieBox const* Media(MovieBox const& track) {
    return track.FindChild("mdia");
}

} // namespace

std::optional<std::uint32_t> TrackID(MovieBox const& track) {
    MovieBox const* header = track.FindChild("tkhd");
    if (!header) {
        return std::nullopt;
    }
    // Creation and modification times of 8 bytes each in version 1, of 4 in version 0.
    std::size_t const timesSize = !header->payload.empty() && header->payload[0] == 1 ? 16 : 8;
    return ReadU32(header->payload, 4 + timesSize);
}

std::string HandlerType(MovieBox const& track) {
    MovieBox const* media = Media(track);
    MovieBox const* handler = media ? media->FindChild("hdlr") : nullptr;
    if (!handler) {
        return "";
    }
    // Version and flags, then QuickTime's component type, then the handler type.
    ReadU32(handler->payload, 8);
    return std::string(reinterpret_cast<char const*>(handler->payload.data() + 8), 4);
}

MovieBox const* SampleTable(MovieBox const& track) {
    MovieBox const* media = Media(track);
    MovieBox const* information = media ? media->FindChild("minf") : nullptr;
    return information ? information->FindChild("stbl") : nullptr;
}

std::vector<std::string> VisualSampleEntryBoxes(MovieBox const& track) {
    MovieBox const* table = SampleTable(track);
    MovieBox const* description = table ? table->FindChild("stsd") : nullptr;
    if (HandlerType(track) != "vide" || !description || ReadU32(description->payload, 4) == 0) {
        return {};
    }
    std::vector<std::uint8_t> const& bytes = description->payload;
    std::size_t const entrySize = ReadU32(bytes, descriptionHeaderSize);
    std::size_t const boxesStart = descriptionHeaderSize + boxHeaderSize + visualEntryFieldsSize;
    if (entrySize < boxHeaderSize + visualEntryFieldsSize ||
        bytes.size() < descriptionHeaderSize + entrySize) {
        throw std::runtime_error("The movie header is damaged");
    }
    std::span<std::uint8_t const> const boxes(bytes.data() + boxesStart,
                                              descriptionHeaderSize + entrySize - boxesStart);
    std::vector<std::string> types;
    for (MovieBox const& box : MovieBox::ParseAll(boxes)) {
        types.push_back(box.type);
    }
    return types;
}

} // namespace HEIC
