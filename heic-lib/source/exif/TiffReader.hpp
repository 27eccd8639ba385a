#pragma once

#include <cstdint>
#include <string>

namespace HEIC {

// The field types of TIFF entries (TIFF 6.0, with the floating-point types of its extensions).
namespace TiffType {
inline constexpr std::uint16_t Byte = 1;
inline constexpr std::uint16_t Ascii = 2;
inline constexpr std::uint16_t Short = 3;
inline constexpr std::uint16_t Long = 4;
inline constexpr std::uint16_t Rational = 5;
inline constexpr std::uint16_t SignedByte = 6;
inline constexpr std::uint16_t Undefined = 7;
inline constexpr std::uint16_t SignedShort = 8;
inline constexpr std::uint16_t SignedLong = 9;
inline constexpr std::uint16_t SignedRational = 10;
inline constexpr std::uint16_t Float = 11;
inline constexpr std::uint16_t Double = 12;
} // namespace TiffType

// Reads the numbers of a TIFF structure (the body of an EXIF block) in its byte order. Positions are
// 64-bit so that offset arithmetic on 32-bit fields cannot wrap; callers check with Holds that what they
// read lies inside the bytes.
class TiffReader {
public:
    TiffReader(std::uint8_t const* data, std::uint64_t size, bool littleEndian)
        : data(data), size(size), littleEndian(littleEndian) {}

    std::uint64_t Size() const { return size; }
    bool Holds(std::uint64_t position, std::uint64_t length) const {
        return position <= size && length <= size - position;
    }
    std::uint8_t U8(std::uint64_t position) const { return data[position]; }
    std::uint16_t U16(std::uint64_t position) const {
        return static_cast<std::uint16_t>(littleEndian ? data[position] | data[position + 1] << 8
                                                       : data[position] << 8 | data[position + 1]);
    }
    std::uint32_t U32(std::uint64_t position) const {
        std::uint32_t const first = U16(position);
        std::uint32_t const second = U16(position + 2);
        return littleEndian ? first | second << 16 : first << 16 | second;
    }
    // An unsigned numerator over an unsigned denominator; 0 for a zero denominator.
    double RationalAt(std::uint64_t position) const {
        std::uint32_t const denominator = U32(position + 4);
        return denominator == 0 ? 0.0 : static_cast<double>(U32(position)) / denominator;
    }
    // The bytes as text, without one trailing zero byte.
    std::string TextAt(std::uint64_t position, std::uint64_t length) const {
        std::string text(reinterpret_cast<char const*>(data + position), length);
        if (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        return text;
    }

private:
    std::uint8_t const* data;
    std::uint64_t size;
    bool littleEndian;
};

} // namespace HEIC
