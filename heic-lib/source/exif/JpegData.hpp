#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace HEIC {

// One marker segment of a JPEG file, pointing into the bytes it was parsed from.
struct JpegSegment {
    // Both bytes of the marker, for example 0xFFE1 for APP1.
    std::uint16_t marker = 0;
    // The segment's length field: itself and the payload.
    std::uint16_t length = 0;
    std::uint8_t const* start = nullptr;
    std::uint8_t const* payload = nullptr;
    // Bytes of the whole segment, marker included (wider than the length field, which may be 65,535).
    std::uint32_t total = 0;
};

// The segments of a JPEG file before its image data, and the entropy-coded data after the start of scan.
// Segments point into the parsed bytes, which must outlive the record; the record owns them only when it
// was read from disk.
struct JpegData {
    static constexpr std::size_t MaxSegments = 128;

    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<JpegSegment> segments;
    std::uint8_t const* scan = nullptr;
    // Bytes from scan up to, not including, the final end-of-image marker; 0 without a start of scan.
    std::size_t scanSize = 0;
};

// Releases the record, its segments and the bytes it owns; null is accepted.
void FreeJpeg(JpegData* jpeg);

struct JpegDataDeleter {
    void operator()(JpegData* jpeg) const { FreeJpeg(jpeg); }
};
using JpegPointer = std::unique_ptr<JpegData, JpegDataDeleter>;

// Reads and parses a whole file; null when it cannot be read or parsed.
JpegPointer ReadJpegFile(std::string const& path);
// Parses bytes that stay owned by the caller; null when they are no JPEG this model can carry.
JpegPointer ParseJpeg(std::uint8_t const* bytes, std::size_t size);

// Index of the first APP1 segment holding an Exif payload, or -1.
int FindExifSegment(JpegData const& jpeg);
// The Orientation of IFD0 of the Exif segment, or -1 when there is none.
int GetJpegOrientation(JpegData const& jpeg);

// The picture's width and height from its start-of-frame segment; none without one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> GetJpegPictureSize(JpegData const& jpeg);

// Writes the segment's marker, length field and payload; returns the bytes written.
std::size_t WriteJpegSegment(std::FILE* file, JpegSegment const& segment);
// Writes a complete JPEG file: start of image, the extra segment when given, the ICC profile as APP2
// "ICC_PROFILE" chunks when given, the record's segments, its scan and the end of image. Returns false when
// any byte could not be written.
bool WriteJpeg(std::FILE* file, JpegData const& jpeg, JpegSegment const* extra, std::uint8_t const* icc,
               std::size_t iccSize);
// The same with whole segments (marker, length and payload each) written after the start of image.
bool WriteJpeg(std::FILE* file, JpegData const& jpeg, std::vector<std::vector<std::uint8_t>> const& leading);

// One segment's bytes: marker, length field and payload (which must fit the 16-bit length).
std::vector<std::uint8_t> MakeJpegSegment(std::uint16_t marker, std::span<std::uint8_t const> payload);

// The profile as APP2 "ICC_PROFILE" segments of at most 65,518 profile bytes, numbered from 1; none for
// no profile or one of more chunks than the count byte can number.
std::vector<std::vector<std::uint8_t>> IccProfileSegments(std::uint8_t const* icc, std::size_t iccSize);

// The most APP2 chunks a profile can be numbered in: the chunk count is one byte.
inline constexpr std::size_t MaxIccChunks = 255;

// The APP2 segments a profile of iccSize bytes needs; 0 for no profile.
std::size_t IccChunkCount(std::size_t iccSize);

} // namespace HEIC
