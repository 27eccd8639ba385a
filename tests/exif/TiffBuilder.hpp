#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds EXIF blocks byte by byte in either byte order, so that tests can lay out directories, entries and
// values exactly where they want them. Offsets count from the TIFF header, as in the block itself.
class TiffBuilder {
public:
    enum Format : std::uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SignedShort = 8 };

    explicit TiffBuilder(bool littleEndian) : littleEndian(littleEndian) {}

    // "Exif", two zero bytes, the byte-order mark, 42 and the offset of IFD0.
    TiffBuilder& Header(std::uint32_t ifd0 = 8) {
        Text("Exif");
        U16(0);
        Text(littleEndian ? "II" : "MM");
        U16(42);
        return U32(ifd0);
    }
    TiffBuilder& U8(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    TiffBuilder& U16(std::uint16_t value) {
        return littleEndian ? U8(value & 0xFF).U8(value >> 8) : U8(value >> 8).U8(value & 0xFF);
    }
    TiffBuilder& U32(std::uint32_t value) {
        return littleEndian ? U16(value & 0xFFFF).U16(value >> 16) : U16(value >> 16).U16(value & 0xFFFF);
    }
    TiffBuilder& Text(std::string const& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    TiffBuilder& RationalValue(std::uint32_t numerator, std::uint32_t denominator) {
        return U32(numerator).U32(denominator);
    }
    // An entry whose value field holds an offset or a 32-bit value.
    TiffBuilder& Entry(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::uint32_t value) {
        return U16(tag).U16(format).U32(count).U32(value);
    }
    // A short stored in the entry itself: it fills the first two bytes of the value field.
    TiffBuilder& ShortEntry(std::uint16_t tag, std::uint16_t value) {
        return U16(tag).U16(Short).U32(1).U16(value).U16(0);
    }
    // Up to four bytes of text stored in the entry itself, zero padded.
    TiffBuilder& InlineTextEntry(std::uint16_t tag, std::string const& text) {
        U16(tag).U16(Ascii).U32(static_cast<std::uint32_t>(text.size()));
        std::string padded = text;
        padded.resize(4, '\0');
        return Text(padded);
    }

    // The TIFF offset of the next byte written.
    std::uint32_t Offset() const { return static_cast<std::uint32_t>(bytes.size() - 6); }
    // The TIFF offset just after a directory of entryCount entries that starts at directory.
    static std::uint32_t After(std::uint32_t directory, std::uint32_t entryCount) {
        return directory + 2 + 12 * entryCount + 4;
    }

    std::vector<std::uint8_t> bytes;

private:
    bool littleEndian;
};
