/*
 * Checks how a JPEG is split into marker segments and scan data, how the EXIF segment and its
 * orientation are found, and how the pieces are written back. The tests build small files in
 * memory, parse them and compare the fields, or hand the result to the writers and parse the
 * output again. Parsed segments point into the source bytes, so the byte vector has to outlive the
 * parse result, while ReadJpegFile gives a result that carries its own buffer. Two parameterised
 * tables cover refused files and orientation variants, and compare the task log as well.
 */
#include "JpegBuilder.hpp"
#include "TiffBuilder.hpp"
#include "exif/JpegData.hpp"

#include "../TaskLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

namespace {

using namespace JpegBuilder;

TEST(ParseJpeg, ReadsSegmentsUpToTheScan) {
    Bytes const app0 = Segment(0xFFE0, Text("JFIF\0"));
    Bytes const quantisation = Segment(0xFFDB, Bytes(65, 3));
    Bytes const bytes = Jpeg({app0, quantisation});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    // The start of scan counts as a segment, so two built segments give three records. The scan
    // data behind it is kept apart in scan and scanSize.
    ASSERT_EQ(jpeg->segments.size(), 3u);
    EXPECT_EQ(jpeg->segments[0].marker, 0xFFE0);
    // The length field counts its own two bytes but not the marker: five payload bytes give length
    // 7 and total 9. The payload starts at 6, after two bytes each for start of image, marker and
    // length.
    EXPECT_EQ(jpeg->segments[0].length, 7);
    EXPECT_EQ(jpeg->segments[0].total, 9u);
    EXPECT_EQ(jpeg->segments[0].start, bytes.data() + 2);
    EXPECT_EQ(jpeg->segments[0].payload, bytes.data() + 6);
    EXPECT_EQ(jpeg->segments[1].marker, 0xFFDB);
    EXPECT_EQ(jpeg->segments[2].marker, 0xFFDA);
    EXPECT_EQ(jpeg->scan, bytes.data() + 2 + app0.size() + quantisation.size() + StartOfScan.size());
    EXPECT_EQ(jpeg->scanSize, ScanData.size());
    // Parsing from memory borrows the caller's bytes, so no buffer is held here.
    EXPECT_FALSE(jpeg->buffer);
}

TEST(FindExifSegment, SkipsAnXmpPacketInTheFirstApp1) {
    // XMP travels under the APP1 marker too, so the marker alone does not identify EXIF. The
    // search has to look at the name and go on to index 1.
    Bytes const xmp = Segment(0xFFE1, Text("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
    Bytes const bytes = Jpeg({xmp, OrientationExif(true, TiffBuilder::Short, 6)});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(HEIC::FindExifSegment(*jpeg), 1);
    EXPECT_EQ(HEIC::GetJpegOrientation(*jpeg), 6);
}

TEST(FindExifSegment, NeedsAnApp1WithTheExifName) {
    // One segment has the right name under the wrong marker, the other the right marker with a
    // payload shorter than the name. Both have to miss.
    Bytes const app2 = Segment(0xFFE2, Text("Exif\0\0"));
    Bytes const tooShort = Segment(0xFFE1, Text("Exi"));
    Bytes const bytes = Jpeg({app2, tooShort});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(HEIC::FindExifSegment(*jpeg), -1);
    EXPECT_EQ(HEIC::GetJpegOrientation(*jpeg), -1);
}

// The bytes come from a function, so a case builds its file when its test runs and not while the
// table is set up. The printed flag tells whether the refusal is also logged.
struct RefusedCase {
    char const* name;
    std::function<Bytes()> bytes;
    bool printed;
};

// Jpeg adds the start of scan, so count comments make a file of count + 1 segments.
std::vector<Bytes> Comments(std::size_t count) {
    return std::vector<Bytes>(count, Segment(0xFFFE, Text("c")));
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. Failure reports then show the case name.
void PrintTo(RefusedCase const& refused, std::ostream* out) {
    *out << refused.name;
}

class ParseJpegRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(ParseJpegRefuses, WithNullAndTheParseMessageWhenItGotThatFar) {
    Bytes const bytes = GetParam().bytes();
    HEIC::JpegPointer jpeg;
    // The pointer is declared outside the lambda so that it can be checked after the log is
    // collected. Comparing the whole list also catches a message logged twice.
    std::vector<std::string> const logged = TaskLog::LoggedBy([&] { jpeg = Parse(bytes); });
    EXPECT_FALSE(jpeg);
    EXPECT_EQ(logged, GetParam().printed ? std::vector<std::string>{"Error parsing jpeg data"}
                                         : std::vector<std::string>{});
}

// Files that fail the checks on their first and last bytes are refused silently. Those that fail
// while the segments are being walked log one message.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ParseJpegRefuses,
    testing::Values(
        // 128 comments and the start of scan.
        RefusedCase{"129Segments", [] { return Jpeg(Comments(128)); }, true},
        RefusedCase{"130SegmentsBeforeTheScan", [] { return Jpeg(Comments(130)); }, true},
        RefusedCase{"NoMarkerWhereASegmentStarts",
                    [] {
                        // A stray zero stands where the next 0xFF is due. The parser has to refuse
                        // the file, not search ahead to the valid segment behind it.
                        return Jpeg({Segment(0xFFE0, Text("JFIF")), {0x00}, Segment(0xFFDB, Bytes(65, 3))});
                    },
                    true},
        RefusedCase{"LengthPastTheEnd",
                    [] {
                        Bytes bytes = Jpeg({Segment(0xFFE0, Text("JFIF"))});
                        // Index 5 is the low byte of the first segment's length, after the start
                        // of image, the marker and the high byte. The length goes from 6 to 240.
                        bytes[5] = 0xF0;
                        return bytes;
                    },
                    true},
        RefusedCase{"LengthBelowTwo",
                    [] {
                        Bytes bytes = Jpeg({Segment(0xFFE0, Text("JFIF"))});
                        // A length includes its own two bytes, so with 1 the payload size, length
                        // minus two, would fall below zero.
                        bytes[5] = 1;
                        return bytes;
                    },
                    true},
        RefusedCase{"ASegmentHeaderCutByTheEnd",
                    [] {
                        // The last segment has its marker and just one length byte before the end
                        // of image, so its four-byte header is incomplete.
                        return Concatenated(
                            {{0xFF, 0xD8}, Segment(0xFFE0, Text("JFIF")), {0xFF, 0xFE, 0x00}, {0xFF, 0xD9}});
                    },
                    true},
        RefusedCase{"NotEndingWithEndOfImage",
                    [] {
                        Bytes bytes = Jpeg({});
                        // One byte after the end of image is enough, since the file's last two
                        // bytes are then D9 00.
                        bytes.push_back(0);
                        return bytes;
                    },
                    false},
        RefusedCase{"NotStartingWithStartOfImage",
                    [] {
                        Bytes bytes = Jpeg({});
                        bytes[1] = 0xD9;
                        return bytes;
                    },
                    false},
        RefusedCase{"ThreeBytes",
                    [] {
                        // Start and end of image need four bytes together, so three cannot hold
                        // both markers.
                        return Bytes{0xFF, 0xD8, 0xD9};
                    },
                    false}),
    [](testing::TestParamInfo<RefusedCase> const& info) { return info.param.name; });

// The encoder's smallest pictures end in a start of scan followed by a few bytes of entropy-coded data.
TEST(ParseJpeg, AcceptsAShortScanAtTheEnd) {
    Bytes const tables = Segment(0xFFDB, Bytes(65, 3));
    // With an empty scan the end of image follows the start of scan directly, and scanSize has to
    // be 0. The end marker is not part of the size in either round.
    for (Bytes const& scan : {Bytes{}, Bytes{0x12, 0x34}}) {
        Bytes const bytes = Concatenated({{0xFF, 0xD8}, tables, StartOfScan, scan, {0xFF, 0xD9}});
        HEIC::JpegPointer const jpeg = Parse(bytes);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->segments.size(), 2u);
        EXPECT_EQ(jpeg->scanSize, scan.size());
    }
}

TEST(ParseJpeg, Accepts128Segments) {
    // 127 comments and the start of scan make 128 segments, the largest count accepted. One more
    // is refused in the table above.
    Bytes const bytes = Jpeg(Comments(127));
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->segments.size(), HEIC::JpegData::MaxSegments);
}

TEST(ParseJpeg, WithoutAScanHasNoScanData) {
    // The end of image is not recorded as a segment, so only the comment is counted.
    Bytes const bytes = Concatenated({{0xFF, 0xD8}, Segment(0xFFFE, Bytes(30, 'c')), {0xFF, 0xD9}});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->segments.size(), 1u);
    EXPECT_EQ(jpeg->scanSize, 0u);
}

TEST(ParseJpeg, NullBytesAreRefused) {
    // The size is not zero, so a check of the size alone would not stop a read through the null
    // pointer.
    EXPECT_FALSE(HEIC::ParseJpeg(nullptr, 100));
}

// The expected value is the orientation found, or -1 when the segment gives none.
struct OrientationCase {
    char const* name;
    std::function<Bytes()> exif;
    int expected;
    // What the reading tells the task log, if anything.
    char const* logged;
};

void PrintTo(OrientationCase const& orientation, std::ostream* out) {
    *out << orientation.name;
}

class GetJpegOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(GetJpegOrientation, ReadsIFD0OfTheExifSegment) {
    Bytes const bytes = Jpeg({GetParam().exif()});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    // The file is parsed before the capture starts, so the list holds only what reading the
    // orientation logs.
    std::vector<std::string> const logged =
        TaskLog::LoggedBy([&] { EXPECT_EQ(HEIC::GetJpegOrientation(*jpeg), GetParam().expected); });
    std::string const expected = GetParam().logged;
    EXPECT_EQ(logged, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
}

constexpr char const* BadHeader = "jpeg: invalid TIFF header in EXIF data";

// In this table only a bad TIFF header is logged, while a missing tag, an unusable type or an IFD
// out of range gives -1 silently. A length field of 7 leaves five payload bytes, one short of
// "Exif" and two zeros, so that segment does not count as EXIF and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    ExifSegments, GetJpegOrientation,
    testing::Values(
        OrientationCase{"LittleEndianShort", [] { return OrientationExif(true, TiffBuilder::Short, 6); }, 6,
                        ""},
        OrientationCase{"BigEndianShort", [] { return OrientationExif(false, TiffBuilder::Short, 6); }, 6,
                        ""},
        OrientationCase{"LittleEndianLong", [] { return OrientationExif(true, TiffBuilder::Long, 8); }, 8,
                        ""},
        OrientationCase{"BigEndianLong", [] { return OrientationExif(false, TiffBuilder::Long, 3); }, 3, ""},
        OrientationCase{"NotAnIntegerType", [] { return OrientationExif(true, TiffBuilder::Rational, 40); },
                        -1, ""},
        OrientationCase{"NoOrientationEntry",
                        [] {
                            TiffBuilder tiff(false);
                            tiff.Header().U16(1).ShortEntry(0x0102, 8).U32(0);
                            return ExifSegment(tiff);
                        },
                        -1, ""},
        OrientationCase{"LengthFieldOfSeven", [] { return Segment(0xFFE1, Text("Exif\0")); }, -1, ""},
        OrientationCase{"ShortTiffHeader", [] { return Segment(0xFFE1, Text("Exif\0\0II*")); }, -1,
                        BadHeader},
        OrientationCase{"UnknownByteOrder",
                        [] {
                            Bytes segment = OrientationExif(true, TiffBuilder::Short, 6);
                            // The TIFF header starts at index 10, after the marker (2), the length
                            // (2) and the EXIF name (6). This breaks the first byte of its byte
                            // order mark.
                            segment[10] = 'X';
                            return segment;
                        },
                        -1, BadHeader},
        OrientationCase{"Not42",
                        [] {
                            Bytes segment = OrientationExif(false, TiffBuilder::Short, 6);
                            // In big-endian order the number 42 is stored as 00 2A at indexes 12
                            // and 13, so this changes its low byte.
                            segment[13] = 43;
                            return segment;
                        },
                        -1, BadHeader},
        OrientationCase{"IFD0OffsetPastTheSegment",
                        [] {
                            TiffBuilder tiff(true);
                            // The offset lies just below 2^32, where adding a base in 32 bits
                            // could wrap round to a small value that looks valid. The header
                            // itself is well formed, so nothing is logged.
                            tiff.Header(0xFFFFFF00).U16(1).ShortEntry(0x0112, 6).U32(0);
                            return ExifSegment(tiff);
                        },
                        -1, ""},
        OrientationCase{"IFD0CountPastTheSegment",
                        [] {
                            TiffBuilder tiff(true);
                            // The count claims 500 entries but two are present. The orientation is
                            // the second, so the reader has to go through the entries that fit
                            // instead of giving up on the count.
                            tiff.Header().U16(500).ShortEntry(0x0102, 8).ShortEntry(0x0112, 6);
                            return ExifSegment(tiff);
                        },
                        6, ""}),
    [](testing::TestParamInfo<OrientationCase> const& info) { return info.param.name; });

TEST(WriteJpeg, WithoutMetadataWritesTheParsedBytesBack) {
    Bytes const bytes =
        Jpeg({Segment(0xFFE0, Text("JFIF\0")), OrientationExif(false, TiffBuilder::Short, 6)});
    HEIC::JpegPointer const jpeg = Parse(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(
        Written([&](std::FILE* file) { EXPECT_TRUE(HEIC::WriteJpeg(file, *jpeg, nullptr, nullptr, 0)); }),
        bytes);
}

TEST(WriteJpegSegment, WritesMarkerLengthAndPayload) {
    Bytes const segment = Segment(0xFFE1, Text("Exif\0\0MM"));
    // Eight payload bytes give length 10 and total 12. The return value is the number of bytes
    // written, marker included.
    HEIC::JpegSegment const record{0xFFE1, 10, segment.data(), segment.data() + 4, 12};
    EXPECT_EQ(Written([&](std::FILE* file) { EXPECT_EQ(HEIC::WriteJpegSegment(file, record), 12u); }),
              segment);
}

// The extra segment comes right after the start of image, then the profile in numbered APP2 chunks, then
// the original segments.
TEST(WriteJpeg, ChunksA150000ByteProfileIntoThreeApp2Segments) {
    Bytes profile(150000);
    // The values wrap round every 256 bytes, and 65518 is not a multiple of 256. The chunks
    // therefore start with different values (7, 245, 227), and swapped or shifted chunks would
    // show up in the comparison.
    std::iota(profile.begin(), profile.end(), std::uint8_t{7});
    Bytes const exif = OrientationExif(true, TiffBuilder::Short, 6);
    // The length leaves out the two marker bytes, while the total covers the whole segment.
    HEIC::JpegSegment const extra{0xFFE1, static_cast<std::uint16_t>(exif.size() - 2), exif.data(),
                                  exif.data() + 4, static_cast<std::uint32_t>(exif.size())};
    Bytes const bytes = Jpeg({Segment(0xFFDB, Bytes(65, 3))});
    HEIC::JpegPointer const source = Parse(bytes);
    ASSERT_TRUE(source);
    Bytes const written = Written([&](std::FILE* file) {
        EXPECT_TRUE(HEIC::WriteJpeg(file, *source, &extra, profile.data(), profile.size()));
    });

    HEIC::JpegPointer const output = Parse(written);
    ASSERT_TRUE(output);
    // One extra segment, three profile chunks, the quantisation table and the start of scan.
    ASSERT_EQ(output->segments.size(), 6u);
    EXPECT_EQ(output->segments[0].marker, 0xFFE1);
    EXPECT_EQ(HEIC::GetJpegOrientation(*output), 6);
    // 150000 - 2 * 65518 = 18964. A full chunk has length 65518 + 16 = 65534, which still fits the
    // 16-bit field; the 16 are the length field (2), the name with its zero (12), the chunk number
    // and the count.
    std::size_t const chunkSizes[] = {65518, 65518, 18964};
    Bytes reassembled;
    for (std::size_t chunk = 0; chunk < 3; ++chunk) {
        HEIC::JpegSegment const& segment = output->segments[1 + chunk];
        EXPECT_EQ(segment.marker, 0xFFE2);
        ASSERT_EQ(segment.length, chunkSizes[chunk] + 16);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(segment.payload), 12),
                  std::string("ICC_PROFILE\0", 12));
        EXPECT_EQ(segment.payload[12], chunk + 1);
        EXPECT_EQ(segment.payload[13], 3);
        reassembled.insert(reassembled.end(), segment.payload + 14, segment.payload + 14 + chunkSizes[chunk]);
    }
    EXPECT_EQ(reassembled, profile);
    EXPECT_EQ(output->segments[4].marker, 0xFFDB);
    EXPECT_EQ(output->segments[5].marker, 0xFFDA);
    EXPECT_EQ(output->scanSize, ScanData.size());
}

TEST(IccChunkCount, CountsChunksOf65518Bytes) {
    // The pairs sit on both sides of the chunk limit: 65518 bytes still fit one chunk, and 65519
    // need a second. An empty profile takes none.
    std::pair<std::size_t, std::size_t> const cases[] = {{0, 0}, {1, 1}, {65518, 1}, {65519, 2}, {150000, 3}};
    for (auto const& [size, chunks] : cases) {
        EXPECT_EQ(HEIC::IccChunkCount(size), chunks) << size << " bytes";
    }
}

// A profile too large for the one-byte chunk count is left out instead of being written with a wrong count.
TEST(WriteJpeg, LeavesOutAProfileOfMoreThan255Chunks) {
    // One byte more than 255 full chunks hold, so the profile would need 256. Writing still
    // succeeds, and the output equals the source.
    Bytes const profile(65518 * 255 + 1, 1);
    Bytes const bytes = Jpeg({});
    HEIC::JpegPointer const source = Parse(bytes);
    ASSERT_TRUE(source);
    Bytes const written = Written([&](std::FILE* file) {
        EXPECT_TRUE(HEIC::WriteJpeg(file, *source, nullptr, profile.data(), profile.size()));
    });
    EXPECT_EQ(written, bytes);
}

std::filesystem::path CorpusImage(char const* name) {
    return std::filesystem::path(HEIC_CORPUS_DIR) / "images" / name;
}

TEST(ReadJpegFile, MissingAndEmptyFilesGiveNullSilently) {
    std::filesystem::path const empty = std::filesystem::temp_directory_path() / "JpegDataTests-empty.jpg";
    // The temporary stream creates the file and closes it at the end of the statement, leaving it
    // with zero bytes.
    std::ofstream{empty};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HEIC::ReadJpegFile("/nonexistent/photo.jpg"));
    EXPECT_FALSE(HEIC::ReadJpegFile(empty.string()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::filesystem::remove(empty);
}

TEST(ReadJpegFile, ReadsTheOrientationOfARealJpegAndRewritesItWithoutExif) {
    std::filesystem::path const file = CorpusImage("jpeg-with-exif-orientation6-named.HEIC");
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    HEIC::JpegPointer jpeg = HEIC::ReadJpegFile(file.string());
    ASSERT_TRUE(jpeg);
    // The segments point into this buffer, so the result does not depend on other storage staying
    // alive.
    EXPECT_TRUE(jpeg->buffer);
    EXPECT_EQ(HEIC::GetJpegOrientation(*jpeg), 6);
    std::size_t const scanSize = jpeg->scanSize;
    ASSERT_GT(scanSize, 0u);

    int const index = HEIC::FindExifSegment(*jpeg);
    ASSERT_GE(index, 0);
    // The size is taken before the erase, which removes the record it is read from.
    std::size_t const exifSize = jpeg->segments[static_cast<std::size_t>(index)].total;
    jpeg->segments.erase(jpeg->segments.begin() + index);
    Bytes const rewritten =
        Written([&](std::FILE* out) { EXPECT_TRUE(HEIC::WriteJpeg(out, *jpeg, nullptr, nullptr, 0)); });
    // Dropping the segment's record is enough to leave it out, and the output shrinks by exactly
    // its total, marker and length included.
    EXPECT_EQ(rewritten.size(), std::filesystem::file_size(file) - exifSize);
    HEIC::JpegPointer const reread = Parse(rewritten);
    ASSERT_TRUE(reread);
    EXPECT_EQ(HEIC::FindExifSegment(*reread), -1);
    EXPECT_EQ(reread->scanSize, scanSize);
}

} // namespace
