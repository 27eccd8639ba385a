/*
 * Derives an HDR headroom either from a number in XMP text or from two values buried in an EXIF
 * block. The EXIF path walks from the TIFF header to the first directory, on to the EXIF directory
 * and then to the maker note, which is opened with a second reader because it has its own byte
 * order and offset origin. The two maker note numbers found there go through a piecewise formula.
 * A step that finds its data missing or out of bounds ends the search with nullopt instead of
 * throwing.
 */
#include "gainmap/AppleHeadroom.hpp"

#include "exif/TiffReader.hpp"
#include "gainmap/XmpProperties.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HEIC {

namespace {

constexpr std::uint16_t exifDirectoryTag = 0x8769;
constexpr std::uint16_t makerNoteTag = 0x927C;
constexpr std::uint16_t hdrHeadroomTag = 33;
constexpr std::uint16_t hdrGainTag = 48;
constexpr std::uint64_t entrySize = 12;

// "Apple iOS", a zero byte, a 16-bit version, then "MM" and the directory; value offsets count from the
// start of the note.
constexpr char appleSignature[] = "Apple iOS";
constexpr std::uint64_t appleDirectoryStart = 14;

using namespace TiffType;

// A directory entry as located by FindEntry; the value itself is not read until the caller knows
// how to interpret the type.
struct Entry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // Where the entry's value lies, or where its value field is when the value fits in it.
    std::uint64_t valueField = 0;
};

// The entry of `tag` in the directory at `directory` (a 16-bit count, then 12-byte entries).
std::optional<Entry> FindEntry(TiffReader const& reader, std::uint64_t directory, std::uint16_t tag) {
    if (!reader.Holds(directory, 2)) {
        return std::nullopt;
    }
    std::uint16_t const count = reader.U16(directory);
    for (std::uint64_t index = 0; index < count; ++index) {
        std::uint64_t const position = directory + 2 + index * entrySize;
        // The count comes from the file and may promise more entries than there are bytes, so the
        // bounds are checked again for each entry.
        if (!reader.Holds(position, entrySize)) {
            return std::nullopt;
        }
        if (reader.U16(position) == tag) {
            // An entry is laid out as tag (2 bytes), type (2), count (4) and value field (4),
            // hence the offsets 2, 4 and 8.
            return Entry{reader.U16(position + 2), reader.U32(position + 4), position + 8};
        }
    }
    return std::nullopt;
}

// A numeric value of the entry whose offsets count from `base`.
std::optional<double> NumberOf(TiffReader const& reader, Entry const& entry, std::uint64_t base) {
    if (entry.count == 0) {
        return std::nullopt;
    }
    switch (entry.type) {
    case Byte:
        // Values of up to four bytes sit at the start of the value field, so they are read in
        // place and base plays no part.
        return reader.U8(entry.valueField);
    case Short:
        return reader.U16(entry.valueField);
    case Long:
        return reader.U32(entry.valueField);
    case SignedLong:
        return static_cast<std::int32_t>(reader.U32(entry.valueField));
    case Float: {
        // U32 has already applied the file's byte order, so copying the bits gives the float
        // without breaking aliasing rules.
        std::uint32_t const bits = reader.U32(entry.valueField);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case Rational:
    case SignedRational:
    case Double:
        break;
    default:
        return std::nullopt;
    }
    // Eight-byte values lie outside the entry.
    std::uint64_t const position = base + reader.U32(entry.valueField);
    if (!reader.Holds(position, 8)) {
        return std::nullopt;
    }
    if (entry.type == Double) {
        std::uint64_t const bits = std::uint64_t{reader.U32(position)} << 32 | reader.U32(position + 4);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::uint32_t const numerator = reader.U32(position);
    std::uint32_t const denominator = reader.U32(position + 4);
    // A zero denominator counts as no value, which keeps infinity and NaN out of the headroom
    // formula.
    if (denominator == 0) {
        return std::nullopt;
    }
    if (entry.type == SignedRational) {
        // The numerator becomes a double before the division, so the fraction is kept: -1 / 2
        // gives -0.5, not 0.
        return static_cast<double>(static_cast<std::int32_t>(numerator)) /
               static_cast<std::int32_t>(denominator);
    }
    return static_cast<double>(numerator) / denominator;
}

// Where the maker note lies in the TIFF structure, and how long it is.
std::optional<std::pair<std::uint64_t, std::uint64_t>> FindMakerNote(TiffReader const& reader) {
    // The 8-byte TIFF header holds the byte order mark, the number 42 and, at offset 4, the
    // position of the first directory.
    if (!reader.Holds(0, 8) || reader.U16(2) != 42) {
        return std::nullopt;
    }
    std::optional<Entry> const exif = FindEntry(reader, reader.U32(4), exifDirectoryTag);
    if (!exif) {
        return std::nullopt;
    }
    std::optional<Entry> const note = FindEntry(reader, reader.U32(exif->valueField), makerNoteTag);
    // Up to four bytes would be stored in the entry itself, and its value field would then not be
    // an offset to follow.
    if (!note || note->count <= 4) {
        return std::nullopt;
    }
    std::uint64_t const start = reader.U32(note->valueField);
    // AppleHeadroomFromExif reads the note through a raw pointer, so the whole range has to be
    // inside the TIFF data before it is returned.
    if (!reader.Holds(start, note->count)) {
        return std::nullopt;
    }
    return std::pair{start, std::uint64_t{note->count}};
}

} // namespace

// The pieces meet near hdrGain 0.01, at about 1.6 stops below hdrHeadroom 1 and about 2.3 from
// there on. For example, (0.5, 0.005) gives 1.8 - 0.1 = 1.7 stops, a headroom of about 3.25. Large
// gains make the line negative, and the clamp to 0 stops then yields exactly 1.
double AppleHeadroom(double hdrHeadroom, double hdrGain) {
    double stops = 0.0;
    if (hdrHeadroom < 1.0) {
        stops = hdrGain <= 0.01 ? 1.8 - 20.0 * hdrGain : 1.601 - 0.101 * hdrGain;
    } else {
        stops = hdrGain <= 0.01 ? 3.0 - 70.0 * hdrGain : 2.303 - 0.303 * hdrGain;
    }
    return std::exp2(std::max(stops, 0.0));
}

std::optional<double> AppleHeadroomFromXmp(std::string const& xmp) {
    std::optional<double> const headroom = XmpNumber(xmp, "HDRGainMap:HDRGainMapHeadroom");
    if (!headroom || !std::isfinite(*headroom) || *headroom <= 1.0) {
        return std::nullopt;
    }
    return headroom;
}

std::optional<double> AppleHeadroomFromExif(std::vector<std::uint8_t> const& exifBlock) {
    constexpr std::size_t exifHeader = 6;
    if (exifBlock.size() < exifHeader + 8 || std::memcmp(exifBlock.data(), "Exif\0\0", exifHeader) != 0) {
        return std::nullopt;
    }
    std::uint8_t const* tiff = exifBlock.data() + exifHeader;
    std::uint64_t const tiffSize = exifBlock.size() - exifHeader;
    if (tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) {
        return std::nullopt;
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> const note =
        FindMakerNote(TiffReader(tiff, tiffSize, tiff[0] == 'I'));
    // The length test comes first so that the signature, the byte order mark at 12 and the
    // directory's count at 14 can be read. The comparison covers ten bytes, since sizeof includes
    // the terminating zero that the note also holds.
    if (!note || note->second < appleDirectoryStart + 2 ||
        std::memcmp(tiff + note->first, appleSignature, sizeof appleSignature) != 0) {
        return std::nullopt;
    }
    std::uint8_t const* apple = tiff + note->first;
    // This reader starts at the note, so offsets inside it need no correction and NumberOf gets a
    // base of 0.
    TiffReader const reader(apple, note->second, apple[12] == 'I');
    std::optional<Entry> const headroomEntry = FindEntry(reader, appleDirectoryStart, hdrHeadroomTag);
    std::optional<double> const headroom = headroomEntry ? NumberOf(reader, *headroomEntry, 0) : std::nullopt;
    if (!headroom) {
        return std::nullopt;
    }
    std::optional<Entry> const gainEntry = FindEntry(reader, appleDirectoryStart, hdrGainTag);
    std::optional<double> const gain = gainEntry ? NumberOf(reader, *gainEntry, 0) : std::nullopt;
    return AppleHeadroom(*headroom, gain.value_or(0.0));
}

} // namespace HEIC
