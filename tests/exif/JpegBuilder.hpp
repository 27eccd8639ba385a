#pragma once

#include "TiffBuilder.hpp"
#include "exif/JpegData.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

// Small JPEG files made from bytes: segments, an Exif segment with an Orientation, and a reader of what a
// writer put into a file.
namespace JpegBuilder {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Segment(std::uint16_t marker, Bytes const& payload) {
    std::size_t const length = payload.size() + 2;
    Bytes segment(length + 2);
    segment[0] = static_cast<std::uint8_t>(marker >> 8);
    segment[1] = static_cast<std::uint8_t>(marker);
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    std::copy(payload.begin(), payload.end(), segment.begin() + 4);
    return segment;
}

// Every character of the literal, embedded zero bytes included, without its terminator.
template <std::size_t N> Bytes Text(char const (&text)[N]) {
    return Bytes(text, text + N - 1);
}

inline Bytes Concatenated(std::vector<Bytes> const& parts) {
    Bytes joined;
    for (Bytes const& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

inline Bytes const StartOfScan = Segment(0xFFDA, Bytes(10, 0x11));
inline Bytes const ScanData = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                               0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0x42, 0x43};

// Start of image, the segments, a start of scan with its entropy-coded data and the end of image.
inline Bytes Jpeg(std::vector<Bytes> const& segments) {
    return Concatenated({{0xFF, 0xD8}, Concatenated(segments), StartOfScan, ScanData, {0xFF, 0xD9}});
}

// An APP1 Exif segment around a TIFF structure from the builder (which starts with "Exif" and two zeros).
inline Bytes ExifSegment(TiffBuilder const& tiff) {
    return Segment(0xFFE1, tiff.bytes);
}

inline Bytes OrientationExif(bool littleEndian, std::uint16_t format, std::uint32_t value) {
    TiffBuilder tiff(littleEndian);
    tiff.Header().U16(1);
    if (format == TiffBuilder::Short) {
        tiff.ShortEntry(0x0112, static_cast<std::uint16_t>(value));
    } else {
        tiff.Entry(0x0112, format, 1, value);
    }
    tiff.U32(0);
    return ExifSegment(tiff);
}

// The record points into the bytes: callers keep them alive as long as the record.
inline HEIC::JpegPointer Parse(Bytes const& bytes) {
    return HEIC::ParseJpeg(bytes.data(), bytes.size());
}

// What the function writes to a file, read back.
inline Bytes Written(std::function<void(std::FILE*)> const& write) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    write(file.get());
    Bytes bytes(static_cast<std::size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

} // namespace JpegBuilder
