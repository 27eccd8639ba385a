/*
 * Moves metadata between ImageMetadata and the APP segments of a JPEG, in both directions.
 * MetadataOfJpeg recognises segments by marker and leading name and joins their payloads into the
 * record; AssembleJpegAppSegments turns a record back into whole segments. WriteJpegWithMetadata
 * combines the two halves: it parses the picture, strips the segments that the predicates class as
 * metadata and writes the new ones in front of the rest. The same predicates serve reading and
 * stripping of XMP, ICC and Photoshop data, so a change to one affects both.
 */
#include "exif/JpegMetadataSegments.hpp"

#include "exif/ByteConcatenation.hpp"
#include "exif/IptcResource.hpp"

#include <algorithm>
#include <cstring>
#include <map>

namespace HEIC {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t App1 = 0xFFE1;
constexpr std::uint16_t App2 = 0xFFE2;
constexpr std::uint16_t App13 = 0xFFED;
// The XMP namespace name with its terminating zero byte starts the XMP APP1 payload.
constexpr char XmpName[] = "http://ns.adobe.com/xap/1.0/";
constexpr char IccName[] = "ICC_PROFILE";
// "ICC_PROFILE", its zero byte, the chunk's number and the chunk count.
constexpr std::size_t IccChunkHeader = sizeof IccName + 2;

// A default segment has length 0; without the test the subtraction would wrap to a huge size.
std::size_t PayloadSize(JpegSegment const& segment) {
    return segment.length >= 2 ? segment.length - 2u : 0;
}

bool PayloadStartsWith(JpegSegment const& segment, std::uint16_t marker, void const* name, std::size_t size) {
    // The size is compared before memcmp, so a payload shorter than the name is never read past
    // its end.
    return segment.marker == marker && PayloadSize(segment) >= size &&
           std::memcmp(segment.payload, name, size) == 0;
}

bool IsXmpSegment(JpegSegment const& segment) {
    return PayloadStartsWith(segment, App1, XmpName, sizeof XmpName);
}

bool IsIccSegment(JpegSegment const& segment) {
    // Asks for 14 bytes, not just the 12 of the name, because IccProfileOf reads the chunk number
    // right behind it.
    return PayloadStartsWith(segment, App2, IccName, sizeof IccName) &&
           PayloadSize(segment) >= IccChunkHeader;
}

std::span<std::uint8_t const> PayloadOf(JpegSegment const& segment) {
    return {segment.payload, PayloadSize(segment)};
}

bool IsPhotoshopSegment(JpegSegment const& segment) {
    return segment.marker == App13 && IsPhotoshopPayload(PayloadOf(segment));
}

Bytes PayloadAfter(JpegSegment const& segment, std::size_t header) {
    return Bytes(segment.payload + header, segment.payload + PayloadSize(segment));
}

Bytes IccProfileOf(JpegData const& jpeg) {
    // The map orders chunks by number, so a file that stores chunk 2 before chunk 1 still gives
    // the profile in order. With a repeated number, emplace keeps the first chunk and ignores the
    // later one.
    std::map<std::uint8_t, Bytes> chunks;
    for (JpegSegment const& segment : jpeg.segments) {
        if (IsIccSegment(segment)) {
            chunks.emplace(segment.payload[sizeof IccName], PayloadAfter(segment, IccChunkHeader));
        }
    }
    Bytes profile;
    for (auto const& [number, chunk] : chunks) {
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

Bytes IptcRecordsOf(JpegData const& jpeg) {
    std::vector<std::span<std::uint8_t const>> payloads;
    // The payloads are gathered in file order and searched together, since a resource may begin in
    // one segment and continue in the next.
    for (JpegSegment const& segment : jpeg.segments) {
        if (IsPhotoshopSegment(segment)) {
            payloads.push_back(PayloadOf(segment));
        }
    }
    return IptcRecordsOfPhotoshopPayloads(payloads);
}

} // namespace

std::vector<Bytes> AssembleJpegAppSegments(ImageMetadata const& metadata) {
    std::vector<Bytes> segments;
    // The size limits here and below keep each payload within what the 16-bit length in
    // MakeJpegSegment can state.
    if (!metadata.exifBlock.empty() && metadata.exifBlock.size() <= MaxExifBlockSize) {
        segments.push_back(MakeJpegSegment(App1, metadata.exifBlock));
    }
    if (!metadata.xmpPacket.empty() && metadata.xmpPacket.size() <= MaxXmpPacketSize) {
        segments.push_back(MakeJpegSegment(App1, ConcatenateBytes({NameBytes(XmpName), metadata.xmpPacket})));
    }
    for (Bytes& segment : IccProfileSegments(metadata.iccProfile.data(), metadata.iccProfile.size())) {
        segments.push_back(std::move(segment));
    }
    // An empty payload covers both no datasets and ones exiv2 cannot decode.
    if (Bytes const iptc = PhotoshopIptcPayload(metadata.iptcRecords);
        !iptc.empty() && iptc.size() <= MaxPhotoshopPayloadSize) {
        segments.push_back(MakeJpegSegment(App13, iptc));
    }
    return segments;
}

bool IsKeptWithExif(JpegSegment const& segment) {
    return PayloadStartsWith(segment, App1, "Exif", 4) || IsXmpSegment(segment) ||
           IsPhotoshopSegment(segment);
}

bool IsMetadataSegment(JpegSegment const& segment) {
    return IsKeptWithExif(segment) || IsIccSegment(segment);
}

ImageMetadata MetadataOfJpeg(JpegData const& jpeg, bool keepEXIF) {
    ImageMetadata metadata;
    metadata.iccProfile = IccProfileOf(jpeg);
    if (!keepEXIF) {
        return metadata;
    }
    if (int const exif = FindExifSegment(jpeg); exif >= 0) {
        // Header 0 keeps the "Exif" prefix, because exifBlock is defined as the whole APP1
        // payload.
        metadata.exifBlock = PayloadAfter(jpeg.segments[static_cast<std::size_t>(exif)], 0);
        metadata.exifOrientation = ExifBlockHasOrientation(metadata.exifBlock);
    }
    auto const xmp = std::find_if(jpeg.segments.begin(), jpeg.segments.end(), IsXmpSegment);
    if (xmp != jpeg.segments.end()) {
        metadata.xmpPacket = PayloadAfter(*xmp, sizeof XmpName);
    }
    metadata.iptcRecords = IptcRecordsOf(jpeg);
    return metadata;
}

// Copies the picture byte for byte when there is nothing to add or ParseJpeg refuses it, so a
// picture that cannot be taken apart is still written, without the new metadata. The parsed record
// points into jpeg, which must stay valid until the return.
bool WriteJpegWithMetadata(std::FILE* file, std::uint8_t const* jpeg, std::size_t size,
                           ImageMetadata const& metadata, std::vector<Bytes> const& extra) {
    auto const writeUnchanged = [&] { return std::fwrite(jpeg, 1, size, file) == size; };
    std::vector<Bytes> leading = AssembleJpegAppSegments(metadata);
    // The extra segments follow the metadata and must be complete, with marker and length, as they
    // are written as they are.
    leading.insert(leading.end(), extra.begin(), extra.end());
    if (leading.empty()) {
        return writeUnchanged();
    }
    JpegPointer const parsed = ParseJpeg(jpeg, size);
    if (!parsed) {
        return writeUnchanged();
    }
    // Removes each kind of metadata segment, also those the new metadata has no replacement for;
    // otherwise old and new blocks could stand side by side. Other segments keep their order.
    std::erase_if(parsed->segments, IsMetadataSegment);
    return WriteJpeg(file, *parsed, leading);
}

} // namespace HEIC
