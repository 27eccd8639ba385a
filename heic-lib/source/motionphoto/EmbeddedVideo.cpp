/*
 * Locates the movie inside a motion photo and copies byte ranges out of it. FindEmbeddedVideo
 * tries the top-level boxes first and falls back on the XMP directory, whose lengths are summed
 * back from the end of the file. Both searches share one stream, so its error state has to be
 * cleared between reads, and both accept a place only if a file type box starts there.
 * AppendFileBytes opens the source itself and depends on no earlier search.
 */
#include "motionphoto/EmbeddedVideo.hpp"

#include "gainmap/XmpProperties.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace HEIC {

namespace {

constexpr std::uint64_t boxHeaderSize = 8;

// A movie starts with its file type box.
bool StartsWithFileType(std::istream& file, std::uint64_t offset) {
    std::array<char, boxHeaderSize> header{};
    // An earlier read may have hit the end of the file, and the failure bit it left would make
    // this read fail as well.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    // Bytes 0 to 3 hold the box size and 4 to 7 its type; a read cut short by the end of the file
    // counts as no match.
    return file.read(header.data(), header.size()) && std::memcmp(header.data() + 4, "ftyp", 4) == 0;
}

std::optional<EmbeddedVideo> VideoBox(std::istream& file) {
    for (TopLevelBox const& box : ReadLeadingTopLevelBoxes(file)) {
        // A 64-bit size would need a longer header; phones write the short one.
        if (box.type == "mpvd" && box.size > 2 * boxHeaderSize &&
            StartsWithFileType(file, box.offset + boxHeaderSize)) {
            // The header is left out: a box at 1000 of size 5008 gives a video at 1008 of length
            // 5000.
            return EmbeddedVideo{box.offset + boxHeaderSize, box.size - boxHeaderSize};
        }
    }
    return std::nullopt;
}

struct DirectoryItem {
    std::string semantic;
    std::uint64_t length = 0;
    std::uint64_t padding = 0;
};

std::uint64_t Count(std::string const& item, char const* name) {
    std::optional<double> const value = XmpNumber(item, name);
    // A missing, zero, negative or NaN number becomes 0, because converting a negative double to
    // an unsigned type would be undefined.
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

std::vector<DirectoryItem> DirectoryItems(std::string const& xmp) {
    std::vector<std::string> entries = XmpPropertyValues(xmp, "Container:Directory");
    if (entries.empty()) {
        entries = XmpPropertyValues(xmp, "GContainer:Directory");
    }
    std::vector<DirectoryItem> items;
    for (std::string const& entry : entries) {
        std::vector<std::string> const semantic = XmpPropertyValues(entry, "Item:Semantic");
        items.push_back({semantic.empty() ? std::string() : semantic.front(), Count(entry, "Item:Length"),
                         Count(entry, "Item:Padding")});
    }
    return items;
}

// Writers differ on whether the last item's padding counts into its length, so both readings are tried;
// the file type box at the start decides.
std::optional<EmbeddedVideo> DirectoryVideo(std::istream& file, std::uint64_t fileSize,
                                            std::string const& xmp) {
    std::vector<DirectoryItem> const items = DirectoryItems(xmp);
    std::uint64_t withPadding = 0;
    std::uint64_t withoutPadding = 0;
    // Goes from the last item towards the primary one, so both sums are the distance from the
    // item's start to the end of the file. Items behind the video count too, which is why the sums
    // grow before the semantic is checked.
    for (auto item = items.rbegin(); item != items.rend() && item->semantic != "Primary"; ++item) {
        withPadding += item->length + item->padding;
        withoutPadding += item->length;
        if (item->semantic != "MotionPhoto" || item->length == 0) {
            continue;
        }
        for (std::uint64_t const tail : {withPadding, withoutPadding}) {
            if (tail <= fileSize && StartsWithFileType(file, fileSize - tail)) {
                // In a file of 100000 bytes, a last item of length 5000 and padding 10 is tried at
                // 94990, then at 95000. The length never runs past the end of the file.
                return EmbeddedVideo{fileSize - tail, std::min(item->length, tail)};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<EmbeddedVideo> FindEmbeddedVideo(Path const& file, std::string const& xmp) {
    std::ifstream stream(file.GetPath(), std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    if (std::optional<EmbeddedVideo> const box = VideoBox(stream)) {
        return box;
    }
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff const size = stream.tellg();
    // A failed tellg gives -1, which the test rejects before the cast could make it a huge size.
    return size > 0 ? DirectoryVideo(stream, static_cast<std::uint64_t>(size), xmp) : std::nullopt;
}

bool AppendFileBytes(Path const& source, std::uint64_t offset, std::uint64_t length, std::FILE* destination) {
    std::ifstream stream(source.GetPath(), std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> buffer(1 << 20);
    // Copies in pieces of at most 1 MiB; a short read fails the whole copy, though pieces already
    // written stay in the destination. A length of 0 succeeds without reading.
    while (stream && length > 0) {
        auto const wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), length));
        if (!stream.read(buffer.data(), wanted) ||
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(wanted), destination) !=
                static_cast<std::size_t>(wanted)) {
            return false;
        }
        length -= static_cast<std::uint64_t>(wanted);
    }
    return length == 0;
}

} // namespace HEIC
