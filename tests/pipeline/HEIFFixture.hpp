#pragma once

// Small HEIF files made from bytes in the test, box by box, so that each check of the file model can be
// shown on a file that differs from a good one in exactly one place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace PipelineTests {

using Bytes = std::vector<std::uint8_t>;

Bytes U16(std::uint32_t value);
Bytes U32(std::uint32_t value);
Bytes U64(std::uint64_t value);
Bytes Join(std::vector<Bytes> const& parts);
// Appends the parts in place, which keeps a box of many entries linear to build.
void Append(Bytes& bytes, std::vector<Bytes> const& parts);
Bytes MakeBox(std::string const& type, Bytes const& payload);
Bytes MakeFullBox(std::string const& type, std::uint8_t version, std::uint32_t flags, Bytes const& payload);

Bytes MakeFTYP(std::string const& major, std::vector<std::string> const& compatible);
Bytes MakeHDLR();
Bytes MakePITM(std::uint16_t itemID);

struct ItemInfo {
    std::uint16_t id;
    std::string type;
    // Written for "mime" items only, after the item name.
    std::string contentType = {};
    // The entry's flags: 1 hides the item.
    std::uint32_t flags = 0;
};
Bytes MakeIINF(std::vector<ItemInfo> const& items);

struct Extent {
    std::uint32_t offset, length;
};
struct ItemLocation {
    std::uint16_t id;
    std::uint8_t constructionMethod;
    std::uint32_t baseOffset;
    std::vector<Extent> extents;
};
struct WideItemLocation {
    std::uint16_t id;
    std::uint64_t baseOffset, offset, length;
};
// Version 1 with 4-byte offsets, lengths and base offsets.
Bytes MakeILOC(std::vector<ItemLocation> const& items);
// Version 1 with 8-byte fields, one extent per item read at file offsets.
Bytes MakeWideILOC(std::vector<WideItemLocation> const& items);

struct Association {
    std::uint16_t id;
    std::vector<std::uint8_t> propertyIndices;
};
Bytes MakeIPRP(std::vector<Bytes> const& properties, std::vector<Association> const& associations);
Bytes MakeISPE(std::uint32_t width, std::uint32_t height);

// A dimg reference from one item to others, inside an iref box of version 0.
Bytes MakeIREF(std::uint16_t from, std::vector<std::uint16_t> const& to);

struct Reference {
    std::string type;
    std::uint32_t from;
    std::vector<std::uint32_t> to;
};
// References of any types in an iref box of the version (0: 16-bit item IDs, 1: 32-bit).
Bytes MakeReferences(std::uint8_t version, std::vector<Reference> const& references);

// An `auxC` property naming the auxiliary type.
Bytes MakeAUXC(std::string const& type);

// A file written to the temporary folder and removed with the object.
// HEVC sample data: each NAL unit after its 4-byte length.
Bytes Samples(std::vector<Bytes> const& units);
// A decoder configuration ("hvcC") with one array per parameter set (NAL unit type, unit); lengths of 4
// bytes.
Bytes MakeHVCC(std::vector<std::pair<std::uint8_t, Bytes>> const& arrays);

class TemporaryFile {
public:
    explicit TemporaryFile(Bytes const& content);
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile();
    std::string Path() const { return path.string(); }

private:
    std::filesystem::path path;
};

} // namespace PipelineTests
