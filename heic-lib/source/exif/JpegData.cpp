/*
 * Splits a JPEG into its marker segments, answers questions about them and writes the pieces back
 * as a file. ParseJpeg walks the segments up to the start of scan and keeps everything after it,
 * bar the final marker, as one opaque run. The segments and the scan are pointers into the source
 * bytes, so those must stay alive until WriteJpeg is done; ReadJpegFile ties them to the record by
 * handing it the buffer. New segments are built as byte vectors and go between the start of image
 * and the parsed ones.
 */
#include "exif/JpegData.hpp"

#include "HEIC/Task.hpp"

#include "exif/ByteConcatenation.hpp"
#include "exif/TiffReader.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC {

namespace {

constexpr std::uint16_t StartOfScan = 0xFFDA;
constexpr std::uint16_t App1 = 0xFFE1;
constexpr std::uint16_t OrientationTag = 0x0112;
// A full chunk adds the 12-byte signature, two numbering bytes and the 2-byte length field, giving
// a length of 65,534, which still fits in 16 bits.
constexpr std::size_t IccChunkLimit = 65518;
// The bytes before the first segment (start of image) and after the scan (end of image).
constexpr std::size_t MarkerSize = 2;

std::uint16_t BigEndian16(std::uint8_t const* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// An empty run succeeds without a call, which lets WriteJpeg pass the null scan of a file that has
// no start of scan.
bool WriteBytes(std::FILE* file, void const* bytes, std::size_t size) {
    return size == 0 || std::fwrite(bytes, 1, size, file) == size;
}

bool WriteBigEndian16(std::FILE* file, std::uint32_t value) {
    std::uint8_t const bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return WriteBytes(file, bytes, sizeof bytes);
}

JpegPointer RefuseJpeg() {
    Task::Log("Error parsing jpeg data");
    return nullptr;
}

// The first value of an IFD entry of any integer type, or -1 for another type or a value outside the TIFF
// data.
int IntegerEntryValue(TiffReader const& tiff, std::uint64_t entry) {
    // An entry is 12 bytes: the tag at 0, the type at 2, the value count at 4, and at 8 the value
    // itself or its offset.
    std::uint16_t const format = tiff.U16(entry + 2);
    std::uint64_t const count = tiff.U32(entry + 4);
    std::uint64_t size;
    switch (format) {
    case 1: // byte
    case 6: // signed byte
        size = 1;
        break;
    case 3: // short
    case 8: // signed short
        size = 2;
        break;
    case 4: // long
    case 9: // signed long
        size = 4;
        break;
    default:
        return -1;
    }
    // Values of up to 4 bytes in total sit in the entry; larger ones are found through an offset.
    // One short (2 bytes) is read at entry + 8, three shorts (6 bytes) at the offset stored there.
    // The 64-bit product cannot overflow for a 32-bit count.
    std::uint64_t const position = count * size <= 4 ? entry + 8 : tiff.U32(entry + 8);
    if (count == 0 || !tiff.Holds(position, size)) {
        return -1;
    }
    switch (format) {
    case 1:
        return tiff.U8(position);
    case 6:
        return static_cast<std::int8_t>(tiff.U8(position));
    case 3:
        return tiff.U16(position);
    case 8:
        return static_cast<std::int16_t>(tiff.U16(position));
    default:
        return static_cast<int>(tiff.U32(position));
    }
}

} // namespace

void FreeJpeg(JpegData* jpeg) {
    delete jpeg;
}

JpegPointer ReadJpegFile(std::string const& path) {
    // The file is closed on each return path by the deleter.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    long const size = std::ftell(file.get());
    // An empty file and a failed ftell (-1) both end here, before the size is used for the
    // allocation.
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return nullptr;
    }
    auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size) + 1);
    std::size_t const read = std::fread(buffer.get(), 1, static_cast<std::size_t>(size), file.get());
    if (read != static_cast<std::size_t>(size) || std::ferror(file.get())) {
        Task::Log("Error reading file");
        return nullptr;
    }
    JpegPointer jpeg = ParseJpeg(buffer.get(), read);
    if (jpeg) {
        // Moving the unique_ptr does not move the bytes, so the segment pointers set by ParseJpeg
        // stay valid. When parsing fails, the local pointer frees the buffer.
        jpeg->buffer = std::move(buffer);
    }
    return jpeg;
}

JpegPointer ParseJpeg(std::uint8_t const* bytes, std::size_t size) {
    // The shortest input let through is the two markers alone, FF D8 FF D9, which gives a record
    // without segments or scan. The size test comes first so that both marker reads stay inside
    // the bytes.
    if (bytes == nullptr || size < 4 || BigEndian16(bytes) != 0xFFD8 ||
        BigEndian16(bytes + size - 2) != 0xFFD9) {
        return nullptr;
    }
    JpegPointer jpeg(new JpegData);
    jpeg->segments.reserve(JpegData::MaxSegments);
    // The closing marker is kept out of the walk and the scan because WriteJpeg adds its own.
    std::size_t const end = size - MarkerSize;
    for (std::size_t position = MarkerSize; position < end;) {
        // Every segment is taken to have a length field: fill bytes and stand-alone markers are refused.
        // Only the marker and length must fit: a small picture's start of scan and entropy-coded data
        // can be shorter than any fixed margin.
        if (position + 4 > end || bytes[position] != 0xFF || jpeg->segments.size() == JpegData::MaxSegments) {
            return RefuseJpeg();
        }
        std::uint8_t const* start = bytes + position;
        std::uint16_t const length = BigEndian16(start + 2);
        // A length below 2 would make the segment overlap the next one when written back.
        if (length < 2 || position + length + 2 > end) {
            return RefuseJpeg();
        }
        // The length counts its own two bytes but not the marker: a length of 16 means 14 payload
        // bytes and 18 in total, so the next segment starts 18 bytes on.
        JpegSegment const segment{BigEndian16(start), length, start, start + 4, length + 2u};
        jpeg->segments.push_back(segment);
        position += segment.total;
        // The start-of-scan segment itself stays in the list. What follows is not examined, so any
        // later scans and the tables between them are carried along as part of the run.
        if (segment.marker == StartOfScan) {
            jpeg->scan = bytes + position;
            jpeg->scanSize = end - position;
            break;
        }
    }
    return jpeg;
}

int FindExifSegment(JpegData const& jpeg) {
    auto const isExif = [](JpegSegment const& segment) {
        // A length of 6 is 2 for the field plus the 4 letters compared, so memcmp stays within the
        // payload.
        return segment.marker == App1 && segment.length >= 6 && std::memcmp(segment.payload, "Exif", 4) == 0;
    };
    auto const found = std::find_if(jpeg.segments.begin(), jpeg.segments.end(), isExif);
    return found == jpeg.segments.end() ? -1 : static_cast<int>(found - jpeg.segments.begin());
}

int GetJpegOrientation(JpegData const& jpeg) {
    int const index = FindExifSegment(jpeg);
    if (index < 0) {
        return -1;
    }
    JpegSegment const& segment = jpeg.segments[static_cast<std::size_t>(index)];
    // The payload must hold "Exif", two padding bytes and some TIFF data.
    if (segment.length <= 7) {
        return -1;
    }
    std::uint8_t const* bytes = segment.payload + 6;
    // The 8 bytes taken off are the length field and the 6 in front of the TIFF data. Lengths up
    // to 7 have returned already, so this cannot wrap.
    std::uint64_t const size = segment.length - 8u;
    bool const littleEndian = size >= 2 && bytes[0] == 'I' && bytes[1] == 'I';
    bool const bigEndian = size >= 2 && bytes[0] == 'M' && bytes[1] == 'M';
    TiffReader const tiff(bytes, size, littleEndian);
    // The size test stands first, so the number 42 is read only when the 8-byte TIFF header is
    // complete.
    if (size < 8 || !(littleEndian || bigEndian) || tiff.U16(2) != 42) {
        Task::Log("jpeg: invalid TIFF header in EXIF data");
        return -1;
    }
    // An offset past the data is clamped to its end, where the next test finds no room for the
    // entry count.
    std::uint64_t const ifd0 = std::min<std::uint64_t>(tiff.U32(4), size);
    if (!tiff.Holds(ifd0, 2)) {
        return -1;
    }
    std::uint16_t const count = tiff.U16(ifd0);
    // Two limits apply: the stated count and the data actually there. In a truncated directory the
    // entries that fit are still searched.
    for (std::uint64_t entry = ifd0 + 2; entry < ifd0 + 2 + 12u * count && tiff.Holds(entry, 12);
         entry += 12) {
        if (tiff.U16(entry) == OrientationTag) {
            // The first Orientation entry decides, even when its value is unusable and the result
            // is -1.
            return IntegerEntryValue(tiff, entry);
        }
    }
    return -1;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> GetJpegPictureSize(JpegData const& jpeg) {
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range: precision, then the
    // height and the width.
    auto const isStartOfFrame = [](JpegSegment const& segment) {
        // A length of 7 guarantees the five payload bytes read below: precision at 0, height at 1
        // and 2, width at 3 and 4.
        return segment.marker >= 0xFFC0 && segment.marker <= 0xFFCF && segment.marker != 0xFFC4 &&
               segment.marker != 0xFFC8 && segment.marker != 0xFFCC && segment.length >= 7;
    };
    auto const frame = std::find_if(jpeg.segments.begin(), jpeg.segments.end(), isStartOfFrame);
    if (frame == jpeg.segments.end()) {
        return std::nullopt;
    }
    return std::pair<std::uint32_t, std::uint32_t>{BigEndian16(frame->payload + 3),
                                                   BigEndian16(frame->payload + 1)};
}

std::size_t WriteJpegSegment(std::FILE* file, JpegSegment const& segment) {
    std::size_t written = 0;
    if (WriteBigEndian16(file, segment.marker) && WriteBigEndian16(file, segment.length)) {
        // Nothing is counted until both header fields are out, so a failure there returns 0.
        // Callers detect a short write by comparing with length + 2.
        written = 4;
        if (segment.length >= 2) {
            written += std::fwrite(segment.payload, 1, segment.length - 2u, file);
        }
    }
    return written;
}

std::size_t IccChunkCount(std::size_t iccSize) {
    // Rounds up: 65,518 bytes need one chunk, 65,519 need two. Zero is handled apart because
    // iccSize - 1 would wrap.
    return iccSize == 0 ? 0 : (iccSize - 1) / IccChunkLimit + 1;
}

std::vector<std::vector<std::uint8_t>> IccProfileSegments(std::uint8_t const* icc, std::size_t iccSize) {
    // Eleven letters and the terminating zero fill the 12 bytes.
    static constexpr char signature[12] = "ICC_PROFILE";
    std::size_t const chunks = IccChunkCount(iccSize);
    // A profile that would need more chunks than the count byte can name is left out rather than written
    // with a wrong count.
    if (icc == nullptr || chunks > MaxIccChunks) {
        return {};
    }
    std::vector<std::vector<std::uint8_t>> segments;
    for (std::size_t chunk = 1; chunk <= chunks; ++chunk) {
        // A profile of 100,000 bytes becomes chunk 1 of 2 with 65,518 bytes and chunk 2 of 2 with
        // the remaining 34,482.
        std::size_t const offset = (chunk - 1) * IccChunkLimit;
        std::size_t const chunkSize = std::min(IccChunkLimit, iccSize - offset);
        std::uint8_t const sequence[2] = {static_cast<std::uint8_t>(chunk),
                                          static_cast<std::uint8_t>(chunks)};
        segments.push_back(MakeJpegSegment(
            0xFFE2, ConcatenateBytes({NameBytes(signature), sequence, {icc + offset, chunkSize}})));
    }
    return segments;
}

std::vector<std::uint8_t> MakeJpegSegment(std::uint16_t marker, std::span<std::uint8_t const> payload) {
    // The payload may have at most 65,533 bytes: one more makes the length 65,536, whose low 16
    // bits are 0.
    std::size_t const length = payload.size() + 2;
    std::uint8_t const header[4] = {static_cast<std::uint8_t>(marker >> 8), static_cast<std::uint8_t>(marker),
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length)};
    return ConcatenateBytes({header, payload});
}

bool WriteJpeg(std::FILE* file, JpegData const& jpeg, JpegSegment const* extra, std::uint8_t const* icc,
               std::size_t iccSize) {
    std::vector<std::vector<std::uint8_t>> leading;
    if (extra != nullptr) {
        // The payload is copied and its length field built anew. The length of extra must be at
        // least 2, since the payload size is taken as length - 2.
        leading.push_back(MakeJpegSegment(
            extra->marker, std::vector<std::uint8_t>(extra->payload, extra->payload + extra->length - 2)));
    }
    for (std::vector<std::uint8_t>& segment : IccProfileSegments(icc, iccSize)) {
        leading.push_back(std::move(segment));
    }
    return WriteJpeg(file, jpeg, leading);
}

bool WriteJpeg(std::FILE* file, JpegData const& jpeg, std::vector<std::vector<std::uint8_t>> const& leading) {
    // After the first failed write the remaining ones are skipped, and the result stays false.
    // Whatever was written by then remains in the file.
    bool written = WriteBigEndian16(file, 0xFFD8);
    for (std::vector<std::uint8_t> const& segment : leading) {
        written = written && WriteBytes(file, segment.data(), segment.size());
    }
    for (JpegSegment const& segment : jpeg.segments) {
        written = written && WriteJpegSegment(file, segment) == segment.length + 2u;
    }
    return written && WriteBytes(file, jpeg.scan, jpeg.scanSize) && WriteBigEndian16(file, 0xFFD9);
}

} // namespace HEIC
