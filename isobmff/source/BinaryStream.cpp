/*
 * Builds the typed reads, such as big-endian integers, fixed-point numbers, texts and byte blocks,
 * on the Read, Tell and Seek that a concrete stream supplies. Fixed-size values are fetched with a
 * single Read and then decoded from an array. Reads made of several steps put the position back if
 * one fails. RemainingBytes and PeekAt move the position for a while and restore it, so a stream
 * must not be used from two threads at once.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/Matrix.hpp>

#include "NumericCast.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ISOBMFF {
namespace {
// Joins count bytes from first on, the most significant first: 00 00 01 02 gives 258. count must
// be at most 8, or the leading bytes are shifted out, and first + count must not exceed N.
template <std::size_t N>
uint64_t BigEndian(const std::array<uint8_t, N>& bytes, std::size_t first, std::size_t count) {
    uint64_t value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

template <std::size_t N> std::array<uint8_t, N> ReadArray(BinaryStream& stream) {
    std::array<uint8_t, N> bytes{};
    stream.Read(bytes.data(), N);
    return bytes;
}

template <std::size_t N> uint64_t ReadBigEndian(BinaryStream& stream) {
    return BigEndian(ReadArray<N>(stream), 0, N);
}

// Runs a reader made of several reads so that, when one of them fails, nothing has been consumed.
template <typename Reader> auto RestoringPositionOnFailure(BinaryStream& stream, Reader reader) {
    // Saved before the reader runs, since each successful read inside it moves the position.
    const uint64_t start = stream.Tell();
    try {
        return reader();
    } catch (...) {
        stream.Seek(ToSignedOffset(start), BinaryStream::FromStart);
        // Rethrows the original exception, so callers see the cause of the failure.
        throw;
    }
}
} // namespace

BinaryStream::~BinaryStream() = default;

uint8_t BinaryStream::ReadU8() {
    // The cast loses nothing, as N bytes never fill more than N * 8 bits; the same holds for the
    // wider reads below.
    return static_cast<uint8_t>(ReadBigEndian<1>(*this));
}

uint16_t BinaryStream::ReadU16BE() {
    return static_cast<uint16_t>(ReadBigEndian<2>(*this));
}

uint32_t BinaryStream::ReadU32BE() {
    return static_cast<uint32_t>(ReadBigEndian<4>(*this));
}

uint64_t BinaryStream::ReadU64BE() {
    return ReadBigEndian<8>(*this);
}

float BinaryStream::ReadFixed16x16BE() {
    const auto bytes = ReadArray<4>(*this);
    // Both halves are unsigned and fit a float exactly, so rounding can occur only in the sum. The
    // bytes 00 01 80 00 give 1 + 32768 / 65536 = 1.5.
    const auto integerPart = static_cast<float>(BigEndian(bytes, 0, 2));
    const auto fraction = static_cast<float>(BigEndian(bytes, 2, 2));
    return integerPart + fraction * (1.0f / 65536.0f);
}

std::string BinaryStream::ReadFourCharCode() {
    const auto bytes = ReadArray<4>(*this);
    return std::string(bytes.begin(), bytes.end());
}

std::string BinaryStream::ReadLengthPrefixedText() {
    return RestoringPositionOnFailure(*this, [this] {
        // If the text is cut short, the length byte is given back too.
        const auto bytes = ReadByteBlock(ReadU8());
        return std::string(bytes.begin(), bytes.end());
    });
}

std::string BinaryStream::ReadZeroTerminatedText() {
    return RestoringPositionOnFailure(*this, [this] {
        std::string text;
        // The zero is consumed but not added to the text. A stream that ends before a zero makes
        // ReadU8 throw, and the position returns to the start of the text.
        for (uint8_t c = ReadU8(); c != 0; c = ReadU8()) {
            text += static_cast<char>(c);
        }
        return text;
    });
}

std::string BinaryStream::ReadFixedText32() {
    const auto bytes = ReadArray<32>(*this);
    // The full 32 bytes are consumed whatever the text's length. Without a zero among them, the
    // text is all 32 characters.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

Matrix BinaryStream::ReadTransformMatrix() {
    // Nine 32-bit values taken in one read; they go to Matrix as raw integers, without fixed-point
    // conversion.
    const auto bytes = ReadArray<36>(*this);
    const auto value = [&bytes](std::size_t index) {
        return static_cast<uint32_t>(BigEndian(bytes, index * 4, 4));
    };
    return Matrix(value(0), value(1), value(2), value(3), value(4), value(5), value(6), value(7), value(8));
}

std::vector<uint8_t> BinaryStream::ReadByteBlock(uint64_t count) {
    if (count == 0) {
        return {};
    }
    // Checked before the vector is sized, so a hostile length cannot reserve memory that the
    // stream does not back.
    if (count > RemainingBytes()) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    std::vector<uint8_t> bytes(count);
    Read(bytes.data(), count);
    return bytes;
}

uint64_t BinaryStream::RemainingBytes() {
    const uint64_t position = Tell();
    // The size is found by seeking to the end and back, which works for any stream that can seek.
    Seek(0, FromEnd);
    const uint64_t end = Tell();
    Seek(ToSignedOffset(position), FromStart);
    return end - position;
}

void BinaryStream::PeekAt(uint8_t* buffer, uint64_t offset, uint64_t count) {
    const uint64_t position = Tell();
    // The offset counts from the current position, not from the start of the stream.
    Seek(ToSignedOffset(offset), FromCurrent);
    try {
        Read(buffer, count);
    } catch (...) {
        Seek(ToSignedOffset(position), FromStart);
        throw;
    }
    Seek(ToSignedOffset(position), FromStart);
}
} // namespace ISOBMFF
