/*
 * Checks the Exif parser by building small blocks byte by byte, parsing each into a fresh record
 * and comparing the result code and fields. TiffBuilder writes the marker, the header and the
 * directories in either byte order, and Parse hands the bytes to ParseExifBlock. Well-formed
 * blocks test decoding, while the table of ResultCase values damages or misdirects a block and
 * expects a particular code. Offsets inside a block count from the TIFF header, which follows the
 * six-byte marker, so offset 8 is byte index 14. The last test runs the same parser on a segment
 * taken from a JPEG file.
 */
#include "TiffBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using HEIC::ExifRecord;
using HEIC::ParseExifBlock;

int Parse(ExifRecord& record, std::vector<std::uint8_t> const& block) {
    return ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size()));
}

// "Exif", header, IFD0 at 8 with the single entry Orientation = orientation.
std::vector<std::uint8_t> OrientationBlock(bool littleEndian, std::uint16_t orientation) {
    TiffBuilder block(littleEndian);
    // The block is 32 bytes: 6 of marker, 8 of header, 2 of entry count, 12 for the entry and 4
    // for the closing link. Later tests patch single bytes by index and rely on this layout.
    block.Header().U16(1).ShortEntry(0x0112, orientation).U32(0);
    return block.bytes;
}

// The parameter is true for little-endian and goes straight to TiffBuilder, so each test body runs
// once per byte order.
class ExifByteOrder : public testing::TestWithParam<bool> {};

TEST_P(ExifByteOrder, ReadsOrientationOfIFD0) {
    ExifRecord record;
    EXPECT_EQ(Parse(record, OrientationBlock(GetParam(), 6)), HEIC::ExifParsed);
    EXPECT_EQ(record.Orientation, 6);
    EXPECT_EQ(record.IsLittleEndian, GetParam());
}

// The entry has the right tag and a plausible value, but its type is Long, so the field must stay
// 0. The little-endian run is the sharper one: its value bytes are 06 00 00 00, which would yield
// 6 if read as a short, while the big-endian bytes would yield 0.
TEST_P(ExifByteOrder, IgnoresOrientationOfFormatLong) {
    TiffBuilder block(GetParam());
    block.Header().U16(1).Entry(0x0112, TiffBuilder::Long, 1, 6).U32(0);
    ExifRecord record;
    EXPECT_EQ(Parse(record, block.bytes), HEIC::ExifParsed);
    EXPECT_EQ(record.Orientation, 0);
}

// IFD0, the Exif sub-IFD and the GPS IFD with values both in the entries and behind offsets; every offset
// of the layout is checked while it is built.
TEST_P(ExifByteOrder, FillsFieldsOfAllThreeDirectories) {
    // A directory takes 2 + 12 × entries + 4 bytes, so six entries starting at 8 end at 86, where
    // the values too large for an entry begin. The offsets are written before the data they point
    // to, so adding or removing an entry shifts everything behind it and every later literal must
    // change too. The Offset assertions stop the test at the first mismatch.
    TiffBuilder block(GetParam());
    block.Header().U16(6);
    block.Entry(0x010F, TiffBuilder::Ascii, 6, 86);
    block.InlineTextEntry(0x0110, "P8+");
    block.ShortEntry(0x0112, 3);
    block.Entry(0x011A, TiffBuilder::Rational, 1, 92);
    block.Entry(0x8769, TiffBuilder::Long, 1, 100);
    block.Entry(0x8825, TiffBuilder::Long, 1, 240).U32(0);
    ASSERT_EQ(block.Offset(), 86u);
    // The explicit length 6 takes in the literal's terminating zero, matching the count in the
    // entry. Text fills 86 to 92 and the rational 92 to 100, where the sub-IFD starts.
    block.Text(std::string("Apple", 6)).RationalValue(72, 1);

    ASSERT_EQ(block.Offset(), 100u);
    // Seven entries take 2 + 84 + 4 = 90 bytes, so this directory ends at 190. The exposure time
    // fills 190 to 198, the four lens rationals 198 to 230 and the lens name 230 to 240.
    block.U16(7);
    block.Entry(0x829A, TiffBuilder::Rational, 1, 190);
    block.ShortEntry(0x8827, 100);
    block.ShortEntry(0x9209, 0x19);
    block.Entry(0xA002, TiffBuilder::Long, 1, 4032);
    block.ShortEntry(0xA003, 3024);
    block.Entry(0xA432, TiffBuilder::Rational, 4, 198);
    block.Entry(0xA434, TiffBuilder::Ascii, 10, 230).U32(0);
    ASSERT_EQ(block.Offset(), 190u);
    block.RationalValue(1, 250);
    block.RationalValue(399, 100).RationalValue(600, 100).RationalValue(18, 10).RationalValue(28, 10);
    block.Text(std::string("Wide lens", 10));

    ASSERT_EQ(block.Offset(), 240u);
    block.U16(4);
    block.InlineTextEntry(0x0001, std::string("N", 2));
    block.Entry(0x0002, TiffBuilder::Rational, 3, 294);
    // Written field by field: tag, type, count 1, then the value byte and three bytes of padding.
    // The value sits in the first of the four bytes in both byte orders.
    block.U16(0x0005).U16(TiffBuilder::Byte).U32(1).U8(1).U8(0).U16(0);
    block.Entry(0x0006, TiffBuilder::Rational, 1, 318).U32(0);
    ASSERT_EQ(block.Offset(), 294u);
    block.RationalValue(51, 1).RationalValue(30, 1).RationalValue(0, 1);
    block.RationalValue(125, 2);

    ExifRecord record;
    ASSERT_EQ(Parse(record, block.bytes), HEIC::ExifParsed);
    EXPECT_EQ(record.Make, "Apple");
    EXPECT_EQ(record.Model, "P8+");
    EXPECT_EQ(record.Orientation, 3);
    EXPECT_DOUBLE_EQ(record.XResolution, 72.0);
    EXPECT_DOUBLE_EQ(record.ExposureTime, 0.004);
    EXPECT_EQ(record.ISOSpeedRatings, 100);
    // 0x19 is binary 11001: bit 0 gives fired = 1, bits 1 and 2 give return = 0, and bits 3 and 4
    // give mode = 3.
    EXPECT_EQ(record.FlashFired, 1);
    EXPECT_EQ(record.FlashReturn, 0);
    EXPECT_EQ(record.FlashMode, 3);
    EXPECT_EQ(record.PixelXDimension, 4032u);
    EXPECT_EQ(record.PixelYDimension, 3024u);
    EXPECT_DOUBLE_EQ(record.LensSpecFocalMin, 3.99);
    EXPECT_DOUBLE_EQ(record.LensSpecFocalMax, 6.0);
    EXPECT_DOUBLE_EQ(record.LensSpecFNumberMin, 1.8);
    EXPECT_DOUBLE_EQ(record.LensSpecFNumberMax, 2.8);
    EXPECT_EQ(record.LensModel, "Wide lens");
    EXPECT_EQ(record.GPSLatitudeRef, 'N');
    EXPECT_DOUBLE_EQ(record.GPSLatitude, 51.5);
    EXPECT_EQ(record.GPSAltitudeRef, 1);
    // The stored altitude is 125/2 = 62.5; the reference value 1 means below sea level and makes
    // it negative.
    EXPECT_DOUBLE_EQ(record.GPSAltitude, -62.5);
    // The block has no longitude reference, so the field keeps its '?' placeholder.
    EXPECT_EQ(record.GPSLongitudeRef, '?');
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, ExifByteOrder, testing::Bool(),
                         [](testing::TestParamInfo<bool> const& info) {
                             return info.param ? "LittleEndian" : "BigEndian";
                         });

// The southern reference negates the latitude whether it comes before or after the coordinates.
TEST(ExifGPS, SouthernLatitudeIsNegativeInEitherEntryOrder) {
    for (bool referenceFirst : {true, false}) {
        TiffBuilder block(true);
        // IFD0 has one entry and ends at 8 + 2 + 12 + 4 = 26, where the GPS directory starts. That
        // one has two entries and ends at 56, where the coordinates start. Swapping its entries
        // changes neither offset.
        block.Header().U16(1).Entry(0x8825, TiffBuilder::Long, 1, TiffBuilder::After(8, 1)).U32(0);
        std::uint32_t const gps = block.Offset();
        std::uint32_t const coordinates = TiffBuilder::After(gps, 2);
        block.U16(2);
        auto const reference = [&] { block.InlineTextEntry(0x0001, std::string("S", 2)); };
        auto const latitude = [&] { block.Entry(0x0002, TiffBuilder::Rational, 3, coordinates); };
        if (referenceFirst) {
            reference();
            latitude();
        } else {
            latitude();
            reference();
        }
        block.U32(0);
        // 37 + 46/60 + 30/3600 = 37.775, with the seconds stored as 3000/100. The sign goes only
        // on the combined latitude; the separate degrees, minutes and seconds stay positive.
        block.RationalValue(37, 1).RationalValue(46, 1).RationalValue(3000, 100);

        ExifRecord record;
        ASSERT_EQ(Parse(record, block.bytes), HEIC::ExifParsed);
        EXPECT_DOUBLE_EQ(record.GPSLatitude, -37.775) << "reference first: " << referenceFirst;
        EXPECT_DOUBLE_EQ(record.GPSLatitudeDegrees, 37.0);
        EXPECT_DOUBLE_EQ(record.GPSLatitudeMinutes, 46.0);
        EXPECT_DOUBLE_EQ(record.GPSLatitudeSeconds, 30.0);
        EXPECT_EQ(record.GPSLatitudeRef, 'S');
    }
}

// A value whose offset points past the block is not read; the rest of the block still parses.
TEST(ExifEntries, ValueOutsideTheBlockIsIgnored) {
    TiffBuilder block(false);
    // The unreadable entry comes first, so Orientation can only become 8 if parsing carries on to
    // the next entry.
    block.Header().U16(2).Entry(0x010F, TiffBuilder::Ascii, 6, 4000).ShortEntry(0x0112, 8).U32(0);
    ExifRecord record;
    EXPECT_EQ(Parse(record, block.bytes), HEIC::ExifParsed);
    EXPECT_EQ(record.Make, "");
    EXPECT_EQ(record.Orientation, 8);
}

// An entry with an unaccepted format is skipped without failing the block: the result is still
// ExifParsed and the value 6 is not stored.
TEST(ExifEntries, SignedShortFormatMakesTheEntryInvalid) {
    TiffBuilder block(true);
    block.Header().U16(1).U16(0x0112).U16(TiffBuilder::SignedShort).U32(1).U16(6).U16(0).U32(0);
    ExifRecord record;
    EXPECT_EQ(Parse(record, block.bytes), HEIC::ExifParsed);
    EXPECT_EQ(record.Orientation, 0);
}

// One row of the result table. The block is a function, so its bytes are built when the test body
// calls it; name also becomes part of the test's name and must be unique and alphanumeric.
struct ResultCase {
    char const* name;
    std::function<std::vector<std::uint8_t>()> block;
    int expected;
};

// Works on its own copy, so calls can be nested to patch several bytes. The index is not checked
// and must lie inside the block.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> block, std::size_t index, std::uint8_t value) {
    block[index] = value;
    return block;
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> block, std::size_t size) {
    block.resize(size);
    return block;
}

// A block whose IFD0 points at a sub-IFD (tag 0x8769) or a GPS IFD (0x8825) at the given offset, followed
// by a directory claiming count entries with none present.
std::vector<std::uint8_t> PointerBlock(std::uint16_t tag, std::uint32_t offset, std::uint16_t count) {
    TiffBuilder block(true);
    // The single-entry IFD0 ends at 26, so offset 26 reaches the directory written here. Only 4
    // bytes follow its count: a count of 3 would need 36 and runs past the end, while a count of 0
    // is a valid empty directory.
    block.Header().U16(1).Entry(tag, TiffBuilder::Long, 1, offset).U32(0).U16(count).U32(0);
    return block.bytes;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResultCase. Failures then show the case name.
void PrintTo(ResultCase const& result, std::ostream* out) {
    *out << result.name;
}

class ExifResult : public testing::TestWithParam<ResultCase> {};

TEST_P(ExifResult, IsTheCodeOfTheFault) {
    ExifRecord record;
    EXPECT_EQ(Parse(record, GetParam().block()), GetParam().expected);
}

// Byte indexes in the patched blocks: 0 to 5 marker, 6 and 7 byte-order mark, 8 and 9 the number
// 42, 10 to 13 the IFD0 offset, 14 and 15 the entry count. Thirteen bytes hold the marker but not
// the full 14 of marker and header. The offset 0xFFFFFFFF would wrap to 1 if 2 were added in 32
// bits. An IFD0 offset past the end is an error, whereas a sub-IFD or GPS pointer past the end is
// ignored and gives 0; a reachable directory with too large a count is an error everywhere.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifResult,
    testing::Values(
        ResultCase{"NotTheExifMarker", [] { return WithByte(OrientationBlock(true, 1), 3, 'g'); }, 1983},
        ResultCase{"MarkerWithoutZeroBytes", [] { return WithByte(OrientationBlock(true, 1), 5, 'I'); },
                   1983},
        ResultCase{"ShorterThanTheMarker", [] { return Truncated(OrientationBlock(true, 1), 5); }, 1983},
        ResultCase{"ThirteenBytes", [] { return Truncated(OrientationBlock(true, 1), 13); }, 1985},
        ResultCase{"IntelThenMotorola", [] { return WithByte(OrientationBlock(true, 1), 7, 'M'); }, 1984},
        ResultCase{"MotorolaThenIntel", [] { return WithByte(OrientationBlock(false, 1), 7, 'I'); }, 1984},
        ResultCase{"UnknownMark",
                   [] { return WithByte(WithByte(OrientationBlock(true, 1), 6, 'X'), 7, 'X'); }, 1984},
        ResultCase{"Not42", [] { return WithByte(OrientationBlock(true, 1), 8, 43); }, 1985},
        ResultCase{"IFD0PastTheEnd", [] { return WithByte(OrientationBlock(true, 1), 10, 200); }, 1985},
        ResultCase{"IFD0OffsetThatWouldWrap",
                   [] { return TiffBuilder(true).Header(0xFFFFFFFF).U16(0).bytes; }, 1985},
        ResultCase{"IFD0CountPastTheEnd", [] { return WithByte(OrientationBlock(true, 1), 14, 2); }, 1985},
        ResultCase{"SubIFDCountPastTheEnd", [] { return PointerBlock(0x8769, 26, 3); }, 1985},
        ResultCase{"SubIFDPointerPastTheEnd", [] { return PointerBlock(0x8769, 0xFFFFFFF0, 0); }, 0},
        ResultCase{"GPSCountPastTheEnd", [] { return PointerBlock(0x8825, 26, 3); }, 1985},
        ResultCase{"GPSPointerPastTheEnd", [] { return PointerBlock(0x8825, 4000, 0); }, 0},
        ResultCase{"EmptyGPSDirectory", [] { return PointerBlock(0x8825, 26, 0); }, 0}),
    [](testing::TestParamInfo<ResultCase> const& info) { return info.param.name; });

// The length 32 is that of a complete one-entry block, so the result comes from the null pointer
// and not from a short size.
TEST(ExifResult, NullDataIsNotAnExifBlock) {
    ExifRecord record;
    EXPECT_EQ(ParseExifBlock(record, nullptr, 32), HEIC::ExifNotAnExifBlock);
}

// The count is checked against the block before entries are stored: the one entry present is
// intact, yet its value 6 does not reach the record.
TEST(ExifResult, IFD0CountPastTheEndLeavesTheRecordCleared) {
    std::vector<std::uint8_t> block = OrientationBlock(false, 6);
    block[15] = 2; // big-endian count 2 with one entry present
    ExifRecord record;
    EXPECT_EQ(Parse(record, block), HEIC::ExifCorruptBlock);
    EXPECT_EQ(record.Orientation, 0);
    EXPECT_EQ(record.Make, "");
    EXPECT_EQ(record.GPSLatitudeRef, '?');
}

TEST(ExifResult, FieldsReadBeforeACorruptSubIFDKeepTheirValues) {
    TiffBuilder block(true);
    // Two entries put the end of IFD0 at 8 + 2 + 24 + 4 = 38, where the sub-IFD claims nine
    // entries. Orientation comes before the pointer, so it is stored by the time the failure is
    // found; a caller can therefore see a partly filled record with an error code.
    block.Header().U16(2).ShortEntry(0x0112, 6).Entry(0x8769, TiffBuilder::Long, 1, 38).U32(0).U16(9).U32(0);
    ExifRecord record;
    EXPECT_EQ(Parse(record, block.bytes), HEIC::ExifCorruptBlock);
    EXPECT_EQ(record.Orientation, 6);
}

// The fields are set to values other than their cleared ones first, so a field that the reset
// misses shows up. References clear to '?' and not to zero, and the aperture and both resolutions
// must survive.
TEST(ResetExifRecord, ClearsAllButApertureAndResolutions) {
    ExifRecord record;
    record.IsLittleEndian = true;
    record.Make = "Apple";
    record.Orientation = 6;
    record.GPSLatitude = -37.775;
    record.GPSLatitudeRef = 'S';
    record.GPSLongitudeRef = 'W';
    record.SensingMethod = 2;
    record.ColorSpace = 65535;
    record.ApertureValue = 1.69;
    record.XResolution = 72;
    record.YResolution = 96;
    HEIC::ResetExifRecord(record);
    EXPECT_FALSE(record.IsLittleEndian);
    EXPECT_EQ(record.Make, "");
    EXPECT_EQ(record.Orientation, 0);
    EXPECT_EQ(record.GPSLatitude, 0.0);
    EXPECT_EQ(record.GPSLatitudeRef, '?');
    EXPECT_EQ(record.GPSLongitudeRef, '?');
    EXPECT_EQ(record.SensingMethod, 0);
    EXPECT_EQ(record.ColorSpace, 0);
    EXPECT_DOUBLE_EQ(record.ApertureValue, 1.69);
    EXPECT_DOUBLE_EQ(record.XResolution, 72.0);
    EXPECT_DOUBLE_EQ(record.YResolution, 96.0);
}

// The Exif segment of a JPEG written from an iPhone photo: a real, big-endian block with an Exif sub-IFD.
TEST(ExifCorpus, ParsesTheExifSegmentOfARealJpeg) {
    std::filesystem::path const file =
        std::filesystem::path(HEIC_CORPUS_DIR) / "images" / "jpeg-with-exif-orientation6-named.HEIC";
    // The skip returns from the test, so a checkout without the corpus does not count as a
    // failure.
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "corpus file missing: " << file;
    }
    HEIC::JpegPointer const jpeg = HEIC::ReadJpegFile(file.string());
    ASSERT_TRUE(jpeg);
    int const index = HEIC::FindExifSegment(*jpeg);
    // A negative index would turn into a huge one in the cast below, so the test must stop here.
    ASSERT_GE(index, 0);
    HEIC::JpegSegment const& segment = jpeg->segments[static_cast<std::size_t>(index)];
    ExifRecord record;
    // A JPEG segment length counts its own two bytes, which the payload does not include, hence
    // the subtraction.
    ASSERT_EQ(ParseExifBlock(record, segment.payload, segment.length - 2u), HEIC::ExifParsed);
    EXPECT_EQ(record.Orientation, 6);
    EXPECT_EQ(record.Make, "Apple");
    EXPECT_EQ(record.Model, "iPhone 8 Plus");
    EXPECT_GT(record.FNumber, 0.0);
    EXPECT_GT(record.PixelXDimension, 0u);
}

} // namespace
