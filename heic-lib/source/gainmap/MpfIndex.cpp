#include "gainmap/MpfIndex.hpp"

#include "gainmap/BigEndianBytes.hpp"

namespace HEIC {

namespace {

constexpr std::uint16_t versionTag = 0xB000;
constexpr std::uint16_t numberOfImagesTag = 0xB001;
constexpr std::uint16_t entriesTag = 0xB002;
constexpr std::uint16_t undefinedType = 7;
constexpr std::uint16_t longType = 4;
constexpr std::uint32_t entrySize = 16;
constexpr std::uint32_t imageCount = 2;
// TIFF header, entry count, three 12-byte entries and the next-IFD offset.
constexpr std::uint32_t entriesOffset = 8 + 2 + 3 * 12 + 4;
// Baseline MP primary image, JPEG data; the gain map is an undefined-type picture.
constexpr std::uint32_t primaryAttribute = 0x030000;
constexpr std::uint32_t gainMapAttribute = 0;

void AppendEntry(std::vector<std::uint8_t>& bytes, std::uint16_t tag, std::uint16_t type,
                 std::uint32_t count) {
    AppendBigEndian16(bytes, tag);
    AppendBigEndian16(bytes, type);
    AppendBigEndian32(bytes, count);
}

void AppendPicture(std::vector<std::uint8_t>& bytes, std::uint32_t attribute, std::uint32_t size,
                   std::uint32_t offset) {
    AppendBigEndian32(bytes, attribute);
    AppendBigEndian32(bytes, size);
    AppendBigEndian32(bytes, offset);
    AppendBigEndian32(bytes, 0); // no dependent pictures
}

} // namespace

std::vector<std::uint8_t> MpfPayload(std::uint32_t primarySize, std::uint32_t gainMapSize,
                                     std::uint32_t gainMapOffset) {
    std::vector<std::uint8_t> bytes = {'M', 'P', 'F', 0, 'M', 'M', 0x00, 0x2A};
    AppendBigEndian32(bytes, 8); // the MP Index IFD follows the header
    AppendBigEndian16(bytes, 3);
    AppendEntry(bytes, versionTag, undefinedType, 4);
    bytes.insert(bytes.end(), {'0', '1', '0', '0'});
    AppendEntry(bytes, numberOfImagesTag, longType, 1);
    AppendBigEndian32(bytes, imageCount);
    AppendEntry(bytes, entriesTag, undefinedType, entrySize * imageCount);
    AppendBigEndian32(bytes, entriesOffset);
    AppendBigEndian32(bytes, 0); // no further IFD
    AppendPicture(bytes, primaryAttribute, primarySize, 0);
    AppendPicture(bytes, gainMapAttribute, gainMapSize, gainMapOffset);
    return bytes;
}

} // namespace HEIC
