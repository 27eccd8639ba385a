/*
 * Puts metadata into an encoded PNG by copying its chunks whole, without decoding the picture.
 * WalkChunks cuts the bytes into views, and WritePngWithMetadata writes the signature, the first
 * chunk, the new chunks and then those old ones that IsReplaced does not drop. The views point
 * into the caller's buffer, which has to outlive them. Old chunks keep the CRC they came with,
 * unchecked; new ones get theirs in MakeChunk.
 */
#include "exif/PngChunks.hpp"

#include "exif/ByteConcatenation.hpp"
#include "exif/IptcResource.hpp"

#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace HEIC {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t ExifHeaderSize = 6;
// Length and type before the data, CRC after it.
constexpr std::size_t ChunkOverhead = 12;
constexpr char XmpKeyword[] = "XML:com.adobe.xmp";
constexpr char IccName[] = "ICC Profile";
constexpr char IptcKeyword[] = "Raw profile type iptc";
// Compression method 0: deflate.
constexpr std::uint8_t Deflate = 0;

// Two spans over the same bytes: data and size cover the payload, for looking inside, while start
// and total cover the whole chunk with length, type and CRC, for copying it. The total is the
// payload size plus 12.
struct ChunkView {
    std::string type;
    std::uint8_t const* data;
    std::size_t size;
    std::uint8_t const* start;
    std::size_t total;
};

std::uint32_t BigEndian32(std::uint8_t const* bytes) {
    // Each byte is widened before the shift, since a first byte of 0x80 or more would not fit a
    // signed int.
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

void AppendBigEndian32(Bytes& bytes, std::uint32_t value) {
    // Most significant byte first: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Bytes MakeChunk(char const (&type)[5], Bytes const& data) {
    Bytes length;
    // The length counts the data alone, not the type or the CRC.
    AppendBigEndian32(length, static_cast<std::uint32_t>(data.size()));
    std::span<std::uint8_t const> const typeBytes = NameBytes(type).first(4);
    // The CRC covers the type and then the data, but not the length. The inner call's result seeds
    // the outer one, which gives the same value as one run over both.
    uLong const crc = crc32(crc32(0, typeBytes.data(), 4), data.data(), static_cast<uInt>(data.size()));
    Bytes checksum;
    AppendBigEndian32(checksum, static_cast<std::uint32_t>(crc));
    return ConcatenateBytes({length, typeBytes, data, checksum});
}

std::optional<Bytes> Deflated(Bytes const& bytes) {
    // This is zlib's upper bound for the input, so the buffer cannot turn out too small. The
    // variable goes in as the capacity and comes back as the bytes used, to which the buffer is
    // then cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes deflated(size);
    if (compress2(deflated.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    deflated.resize(size);
    return deflated;
}

// The chunks from the signature on; none when a chunk runs past the end.
std::optional<std::vector<ChunkView>> WalkChunks(std::uint8_t const* png, std::size_t size) {
    if (size < Signature.size() || std::memcmp(png, Signature.data(), Signature.size()) != 0) {
        return std::nullopt;
    }
    std::vector<ChunkView> chunks;
    for (std::size_t position = Signature.size(); position < size;) {
        // Makes sure the length field can be read. Stray bytes after the last chunk fail here or
        // at the next test, and the whole picture then counts as one that cannot be walked.
        if (size - position < ChunkOverhead) {
            return std::nullopt;
        }
        std::size_t const length = BigEndian32(png + position);
        // The length is compared with what remains, not added to the position, so a huge value
        // cannot wrap around. With 57 bytes left, up to 45 can be payload.
        if (length > size - position - ChunkOverhead) {
            return std::nullopt;
        }
        chunks.push_back({std::string(reinterpret_cast<char const*>(png + position + 4), 4),
                          png + position + 8, length, png + position, length + ChunkOverhead});
        // An IHDR chunk at position 8 with 13 bytes of data takes 25, so the next chunk starts at
        // 33.
        position += length + ChunkOverhead;
    }
    // The writer inserts after the first chunk, which is right only when that chunk is IHDR. The
    // empty test has to come first, as front needs an element.
    if (chunks.empty() || chunks.front().type != "IHDR") {
        return std::nullopt;
    }
    return chunks;
}

bool IsIptcChunk(ChunkView const& chunk) {
    // The sizeof counts the closing zero, which also ends the keyword in the chunk, so a longer
    // keyword with the same beginning does not match. The size is tested before the bytes are
    // compared.
    return (chunk.type == "zTXt" || chunk.type == "tEXt" || chunk.type == "iTXt") &&
           chunk.size >= sizeof IptcKeyword && std::memcmp(chunk.data, IptcKeyword, sizeof IptcKeyword) == 0;
}

// The datasets as ImageMagick's raw profile in a compressed text chunk, where ImageMagick, exiftool and
// exiv2 read them; none when zlib fails.
std::optional<Bytes> IptcChunk(Bytes const& records) {
    std::string const text = RawProfileText("iptc", records);
    std::optional<Bytes> const deflated = Deflated(Bytes(text.begin(), text.end()));
    if (!deflated) {
        return std::nullopt;
    }
    return MakeChunk("zTXt", ConcatenateBytes({NameBytes(IptcKeyword), {&Deflate, 1}, *deflated}));
}

bool IsXmpChunk(ChunkView const& chunk) {
    return chunk.type == "iTXt" && chunk.size >= sizeof XmpKeyword &&
           std::memcmp(chunk.data, XmpKeyword, sizeof XmpKeyword) == 0;
}

// A pixel aspect ratio with a zero side says nothing a reader can use.
bool IsZeroAspect(ChunkView const& chunk) {
    // Both sides are four-byte numbers, so a chunk under eight bytes is dropped before either is
    // read.
    return chunk.type == "pHYs" &&
           (chunk.size < 8 || BigEndian32(chunk.data) == 0 || BigEndian32(chunk.data + 4) == 0);
}

bool IsReplaced(ChunkView const& chunk, ImageMetadata const& metadata) {
    bool const profile = !metadata.iccProfile.empty();
    // EXIF, XMP and IPTC chunks go even when the metadata has nothing to put in their place, so
    // the output holds only what the caller passed. The colour chunks stay unless a profile is
    // given.
    return chunk.type == "eXIf" || IsXmpChunk(chunk) || IsIptcChunk(chunk) || IsZeroAspect(chunk) ||
           (profile && (chunk.type == "iCCP" || chunk.type == "sRGB"));
}

} // namespace

std::vector<Bytes> AssemblePngAncillaryChunks(ImageMetadata const& metadata) {
    std::vector<Bytes> chunks;
    // The profile leads because PNG wants iCCP ahead of the palette and the image data, which a
    // place right after IHDR ensures.
    if (!metadata.iccProfile.empty()) {
        if (std::optional<Bytes> const deflated = Deflated(metadata.iccProfile)) {
            Bytes const data = ConcatenateBytes({NameBytes(IccName), {&Deflate, 1}, *deflated});
            chunks.push_back(MakeChunk("iCCP", data));
        }
    }
    // A block that is only the header has no TIFF structure and makes no chunk.
    if (metadata.exifBlock.size() > ExifHeaderSize) {
        chunks.push_back(
            MakeChunk("eXIf", ConcatenateBytes({std::span(metadata.exifBlock).subspan(ExifHeaderSize)})));
    }
    if (!metadata.xmpPacket.empty()) {
        // Not compressed, compression method 0, no language tag, no translated keyword.
        Bytes const fields = {0, 0, 0, 0};
        Bytes const data = ConcatenateBytes({NameBytes(XmpKeyword), fields, metadata.xmpPacket});
        chunks.push_back(MakeChunk("iTXt", data));
    }
    if (!metadata.iptcRecords.empty()) {
        // When compression fails, the datasets are left out and the other chunks are still
        // returned.
        if (std::optional<Bytes> chunk = IptcChunk(metadata.iptcRecords)) {
            chunks.push_back(std::move(*chunk));
        }
    }
    return chunks;
}

bool WritePngWithMetadata(std::FILE* file, std::uint8_t const* png, std::size_t size,
                          ImageMetadata const& metadata) {
    std::optional<std::vector<ChunkView>> const chunks = WalkChunks(png, size);
    if (!chunks) {
        return std::fwrite(png, 1, size, file) == size;
    }
    auto const write = [file](std::uint8_t const* bytes, std::size_t count) {
        return std::fwrite(bytes, 1, count, file) == count;
    };
    // IHDR is written here, which is why the loop over the old chunks starts at 1.
    bool written =
        write(Signature.data(), Signature.size()) && write(chunks->front().start, chunks->front().total);
    for (Bytes const& chunk : AssemblePngAncillaryChunks(metadata)) {
        // Once a write has failed, the short circuit skips all later ones and the result stays
        // false.
        written = written && write(chunk.data(), chunk.size());
    }
    for (std::size_t i = 1; i < chunks->size(); ++i) {
        ChunkView const& chunk = (*chunks)[i];
        if (!IsReplaced(chunk, metadata)) {
            written = written && write(chunk.start, chunk.total);
        }
    }
    return written;
}

} // namespace HEIC
