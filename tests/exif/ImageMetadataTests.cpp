/*
 * Checks how a picture's metadata is gathered, trimmed to what a JPEG segment can hold, aligned
 * with the pixels' orientation and written into an encoded JPEG. An ImageMetadata value carries it
 * between these steps; the tests brace-initialise it as profile, Exif block, orientation flag and
 * XMP packet, and set the IPTC records separately. Sources are small JPEGs built in memory and two
 * HEIC corpus files, whose tests skip when the file is absent. Written output is parsed again and
 * judged by segment order and payload. Parsed segments point into their byte vector, so the vector
 * stays in a named variable while they are read.
 */
#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "JpegBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/ImageMetadata.hpp"
#include "exif/IptcResource.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "items/ItemProperties.hpp"

#include <ISOBMFF/COLR.hpp>

#include <filesystem>

#include "../TaskLog.hpp"

#include <gtest/gtest.h>

namespace {

using namespace JpegBuilder;

// Builds a big-endian Exif block whose only directory entry is Orientation (0x0112). The entry
// count of 1 comes before the entry, and the closing zero says that no further directory follows.
Bytes OrientationBlock(std::uint16_t orientation) {
    TiffBuilder block(false);
    block.Header().U16(1).ShortEntry(0x0112, orientation).U32(0);
    return block.bytes;
}

TEST(ExifBlockHasOrientation, NeedsAParsedBlockWithAnOrientation) {
    TiffBuilder withoutOrientation(true);
    withoutOrientation.Header().U16(1).ShortEntry(0x0102, 8).U32(0);
    Bytes corrupt = OrientationBlock(6);
    // The "Exif" prefix (6 bytes), TIFF header (8) and entry count (2) take 16 bytes, so a cut at
    // 20 falls inside the 12-byte Orientation entry: the tag is there but its value is gone.
    corrupt.resize(20);
    EXPECT_TRUE(HEIC::ExifBlockHasOrientation(OrientationBlock(6)));
    // Orientation 1 (upright) counts too: the question is whether the tag is present, not whether
    // the picture needs turning.
    EXPECT_TRUE(HEIC::ExifBlockHasOrientation(OrientationBlock(1)));
    EXPECT_FALSE(HEIC::ExifBlockHasOrientation(withoutOrientation.bytes));
    EXPECT_FALSE(HEIC::ExifBlockHasOrientation(corrupt));
    EXPECT_FALSE(HEIC::ExifBlockHasOrientation({}));
}

using TaskLog::LoggedBy;

TEST(LeaveOutOversizedMetadata, KeepsAnExifBlockThatFitsOneSegment) {
    HEIC::ImageMetadata metadata{Bytes(3144, 1), Bytes(HEIC::MaxExifBlockSize, 2), true, {}};
    EXPECT_TRUE(LoggedBy([&] { HEIC::LeaveOutOversizedMetadata(metadata, "IMG_1.HEIC"); }).empty());
    // Pins the constant to its number: a segment's 16-bit length field reaches 65535 and counts
    // its own two bytes, which leaves 65533 for the payload.
    EXPECT_EQ(metadata.exifBlock.size(), 65533u);
    EXPECT_TRUE(metadata.exifOrientation);
    EXPECT_EQ(metadata.iccProfile.size(), 3144u);
}

// The block is never split: it is left out, with its orientation, and the profile stays.
TEST(LeaveOutOversizedMetadata, DropsALargerExifBlockAndSaysSo) {
    HEIC::ImageMetadata metadata{Bytes(3144, 1), Bytes(HEIC::MaxExifBlockSize + 1, 2), true, {}};
    std::vector<std::string> const logged =
        LoggedBy([&] { HEIC::LeaveOutOversizedMetadata(metadata, "IMG_1.HEIC"); });
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "IMG_1.HEIC - EXIF data of 65534 bytes does not fit in a JPEG file and is left out");
    EXPECT_TRUE(metadata.exifBlock.empty());
    // The flag describes the block, so it has to fall with it; otherwise later steps would rely on
    // an orientation that is no longer carried.
    EXPECT_FALSE(metadata.exifOrientation);
    EXPECT_EQ(metadata.iccProfile.size(), 3144u);
}

TEST(LeaveOutOversizedMetadata, DropsAProfileOfMoreThan255Chunks) {
    // One byte more than 255 chunks of 65,518 bytes: 65,518 * 255 + 1 = 16,707,091, the size in
    // the message. A chunk's number and the chunk count are one byte each, so a 256th chunk cannot
    // be numbered.
    HEIC::ImageMetadata metadata{Bytes(65518 * 255 + 1, 1), OrientationBlock(6), true, {}};
    std::vector<std::string> const logged =
        LoggedBy([&] { HEIC::LeaveOutOversizedMetadata(metadata, "a.heic"); });
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              "a.heic - ICC profile of 16707091 bytes does not fit in a JPEG file and is left out");
    EXPECT_TRUE(metadata.iccProfile.empty());
    // The limits apply separately: losing the profile leaves the small Exif block's orientation in
    // force.
    EXPECT_TRUE(metadata.exifOrientation);
}

// City "Budapest" (2:90).
Bytes const iptcCity = Concatenated({{0x1C, 0x02, 0x5A, 0x00, 0x08}, Text("Budapest")});

TEST(LeaveOutOversizedMetadata, DropsIptcThatDoesNotFitOneSegmentOrDoesNotReadAndSaysSo) {
    struct Case {
        Bytes records;
        char const* logged;
    };
    // Two keywords of the most bytes that fit one APP13 segment (65,532 with its headers), one byte more
    // (its padding byte makes two), and bytes without a dataset.
    auto const keyword = [](std::uint16_t size) {
        // A dataset is the 0x1C marker, record 2, dataset 25, a big-endian 16-bit size and the
        // data, so it takes size + 5 bytes.
        return Concatenated(
            {{0x1C, 0x02, 0x19, std::uint8_t(size >> 8), std::uint8_t(size)}, Bytes(size, 'a')});
    };
    // 32767 is the largest size a standard dataset can state, since the top bit marks the extended
    // form, so filling a segment takes two. Here 32,772 + 32,734 = 65,506 bytes, and the Photoshop
    // and resource headers add 14 + 12 to give 65,532.
    Bytes const fitting = Concatenated({keyword(32767), keyword(32729)});
    // 65,507 bytes is odd, so with the 26 header bytes and one padding byte the payload is 65,534,
    // one more than fits. The message states the size of the records alone.
    Bytes const tooLarge = Concatenated({keyword(32767), keyword(32730)});
    for (Case const& c :
         {Case{iptcCity, nullptr}, Case{fitting, nullptr},
          Case{tooLarge, "a.heic - IPTC data of 65507 bytes does not fit in a JPEG file and is left out"},
          Case{Text("not IPTC"), "a.heic - IPTC data holds no dataset exiv2 can read and is left out"}}) {
        HEIC::ImageMetadata metadata;
        metadata.iptcRecords = c.records;
        std::vector<std::string> const logged =
            LoggedBy([&] { HEIC::LeaveOutOversizedMetadata(metadata, "a.heic"); });
        // A null message marks the records that must be kept byte for byte without a log line.
        if (c.logged == nullptr) {
            EXPECT_TRUE(logged.empty()) << c.records.size();
            EXPECT_EQ(metadata.iptcRecords, c.records);
        } else {
            EXPECT_EQ(logged, std::vector<std::string>{c.logged});
            EXPECT_TRUE(metadata.iptcRecords.empty());
        }
    }
}

// Returns the whole file the writer produced. The expectation inside also demands success from
// callers that pass bytes which do not parse.
Bytes WrittenWith(Bytes const& jpeg, HEIC::ImageMetadata const& metadata) {
    return Written([&](std::FILE* file) {
        EXPECT_TRUE(HEIC::WriteJpegWithMetadata(file, jpeg.data(), jpeg.size(), metadata));
    });
}

TEST(WriteJpegWithMetadata, InsertsExifThenProfileAfterTheStartOfImage) {
    Bytes const encoded = Jpeg({Segment(0xFFDB, Bytes(65, 3))});
    // Larger than one chunk can hold, so the profile has to be spread over two APP2 segments.
    Bytes const profile(70000, 9);
    HEIC::ImageMetadata const metadata{profile, OrientationBlock(6), true, {}};
    Bytes const written = WrittenWith(encoded, metadata);
    HEIC::JpegPointer const output = Parse(written);
    ASSERT_TRUE(output);
    // Exif, two profile chunks, the quantisation table and the start of scan.
    ASSERT_EQ(output->segments.size(), 5u);
    EXPECT_EQ(output->segments[0].marker, 0xFFE1);
    EXPECT_EQ(
        Bytes(output->segments[0].payload, output->segments[0].payload + output->segments[0].length - 2),
        metadata.exifBlock);
    EXPECT_EQ(HEIC::GetJpegOrientation(*output), 6);
    EXPECT_EQ(output->segments[1].marker, 0xFFE2);
    EXPECT_EQ(output->segments[2].marker, 0xFFE2);
    // Each length counts its own 2 bytes, the 12-byte "ICC_PROFILE" name with its zero, and the
    // chunk number and count: 16 bytes per chunk, 32 for both. What remains must be the whole
    // profile.
    EXPECT_EQ(output->segments[1].length + output->segments[2].length - 32u, profile.size());
    EXPECT_EQ(output->segments[3].marker, 0xFFDB);
    // The exact growth shows that nothing else was added or lost: the Exif segment costs its block
    // plus 4 bytes of marker and length, and each profile chunk costs those 4 plus its 14-byte
    // header.
    EXPECT_EQ(written.size(), encoded.size() + metadata.exifBlock.size() + 4 + profile.size() + 2 * 18);
}

TEST(WriteJpegWithMetadata, WithoutExifStillCarriesTheProfile) {
    HEIC::ImageMetadata const metadata{Bytes(500, 9), {}, false, {}};
    Bytes const written = WrittenWith(Jpeg({}), metadata);
    HEIC::JpegPointer const output = Parse(written);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->segments[0].marker, 0xFFE2);
    EXPECT_EQ(HEIC::FindExifSegment(*output), -1);
}

TEST(WriteJpegWithMetadata, WritesBytesUnchangedWithoutMetadataOrWhenTheyDoNotParse) {
    Bytes const encoded = Jpeg({});
    // After the start of image comes 0x55 where a marker's 0xFF is required, so the segment parser
    // gives up.
    Bytes unparseable = Concatenated({{0xFF, 0xD8}, Bytes(40, 0x55), {0xFF, 0xD9}});
    EXPECT_EQ(WrittenWith(encoded, {}), encoded);
    // A parse failure costs the metadata, not the picture: the error is logged, the bytes go out
    // as they came, and the writer still reports success.
    std::vector<std::string> const logged = LoggedBy([&] {
        EXPECT_EQ(WrittenWith(unparseable, {Bytes(500, 9), OrientationBlock(6), true, {}}), unparseable);
    });
    EXPECT_EQ(logged, std::vector<std::string>{"Error parsing jpeg data"});
}

// The zero written in the literal belongs to the name that introduces an XMP segment; Text strips
// only the terminator the compiler adds.
Bytes const xmpName = Text("http://ns.adobe.com/xap/1.0/\0");

// Copies a segment's payload out for comparison. The length field includes its own two bytes,
// hence the 2 taken off.
Bytes PayloadOf(HEIC::JpegSegment const& segment) {
    return Bytes(segment.payload, segment.payload + segment.length - 2);
}

// The encoder's own metadata segments give way: one Exif, one XMP, one profile, in that order.
TEST(WriteJpegWithMetadata, PutsExifXmpAndProfileFirstInPlaceOfTheEncodersOwn) {
    Bytes const encoderProfile = Concatenated({Text("ICC_PROFILE\0"), {1, 1}, Bytes(100, 7)});
    Bytes const encoderXmp = Concatenated({xmpName, Text("<old/>")});
    Bytes const encoded =
        Jpeg({Segment(0xFFE0, Text("JFIF\0")), Segment(0xFFE2, encoderProfile), Segment(0xFFE1, encoderXmp),
              OrientationExif(true, TiffBuilder::Short, 3), Segment(0xFFDB, Bytes(65, 3))});
    HEIC::ImageMetadata const metadata{Bytes(300, 9), OrientationBlock(6), true, Text("<x:xmpmeta/>")};
    Bytes const written = WrittenWith(encoded, metadata);
    HEIC::JpegPointer const output = Parse(written);
    ASSERT_TRUE(output);
    // The input has six segments with its start of scan. Its profile, XMP and Exif are taken out
    // and three new ones put in, so the count is again six.
    ASSERT_EQ(output->segments.size(), 6u);
    EXPECT_EQ(PayloadOf(output->segments[0]), metadata.exifBlock);
    EXPECT_EQ(PayloadOf(output->segments[1]), Concatenated({xmpName, metadata.xmpPacket}));
    EXPECT_EQ(PayloadOf(output->segments[2]),
              Concatenated({Text("ICC_PROFILE\0"), {1, 1}, metadata.iccProfile}));
    // Segments that are not replaced keep their relative order but move behind the new metadata,
    // even JFIF.
    EXPECT_EQ(output->segments[3].marker, 0xFFE0);
    EXPECT_EQ(output->segments[4].marker, 0xFFDB);
    // The encoder's block said 3, so reading 6 shows that the supplied block took its place.
    EXPECT_EQ(HEIC::GetJpegOrientation(*output), 6);
}

// exiftool's layout: the Photoshop header and one IPTC resource, after the ICC profile; an APP13 of the
// encoder's own gives way.
TEST(WriteJpegWithMetadata, PutsTheIptcResourceAfterTheProfile) {
    Bytes const encoded = Jpeg({Segment(0xFFED, HEIC::PhotoshopIptcPayload(Text("\x1C\x02\x19\x00\x03old"))),
                                Segment(0xFFDB, Bytes(65, 3))});
    HEIC::ImageMetadata metadata{Bytes(300, 9), OrientationBlock(6), true, {}};
    metadata.iptcRecords = iptcCity;
    // The parsed segments point into the written bytes, which must outlive them.
    Bytes const written = WrittenWith(encoded, metadata);
    HEIC::JpegPointer const output = Parse(written);
    ASSERT_TRUE(output);
    // Exif, profile, IPTC, the encoder's tables and the start of scan.
    ASSERT_EQ(output->segments.size(), 5u);
    EXPECT_EQ(output->segments[1].marker, 0xFFE2);
    EXPECT_EQ(output->segments[2].marker, 0xFFED);
    // Resource number 0x0404, two zeros for the empty name and the 32-bit size 13, which leaves
    // out the zero that pads the data to 14 bytes.
    EXPECT_EQ(PayloadOf(output->segments[2]),
              Concatenated({Text("Photoshop 3.0\0"), Text("8BIM\x04\x04\0\0\0\0\0\x0D"), iptcCity, {0}}));
    EXPECT_EQ(output->segments[3].marker, 0xFFDB);
}

TEST(MetadataOfJpeg, ReadsIptcOnlyWhenKept) {
    Bytes const source = Jpeg({Segment(0xFFED, HEIC::PhotoshopIptcPayload(iptcCity))});
    HEIC::JpegPointer const jpeg = Parse(source);
    ASSERT_TRUE(jpeg);
    // The padding byte that follows the 13-byte dataset in the resource must not come back as part
    // of the records.
    EXPECT_EQ(HEIC::MetadataOfJpeg(*jpeg, true).iptcRecords, iptcCity);
    EXPECT_TRUE(HEIC::MetadataOfJpeg(*jpeg, false).iptcRecords.empty());
}

TEST(MetadataOfJpeg, ReadsTheProfileInChunkOrderAndExifAndXmpOnlyWhenKept) {
    Bytes const exif = OrientationExif(false, TiffBuilder::Short, 8);
    // The chunks are stored as 2 of 2, then 1 of 2, with XMP and Exif between them, so joining
    // them in file order would put the 2s first.
    Bytes const source = Jpeg({Segment(0xFFE2, Concatenated({Text("ICC_PROFILE\0"), {2, 2}, Bytes(3, 2)})),
                               Segment(0xFFE1, Concatenated({xmpName, Text("<x/>")})), exif,
                               Segment(0xFFE2, Concatenated({Text("ICC_PROFILE\0"), {1, 2}, Bytes(4, 1)}))});
    HEIC::JpegPointer const jpeg = Parse(source);
    ASSERT_TRUE(jpeg);
    HEIC::ImageMetadata const kept = HEIC::MetadataOfJpeg(*jpeg, true);
    EXPECT_EQ(kept.iccProfile, (Bytes{1, 1, 1, 1, 2, 2, 2}));
    // Skips the marker and length: the block starts at "Exif", the same form the writer takes.
    EXPECT_EQ(kept.exifBlock, Bytes(exif.begin() + 4, exif.end()));
    EXPECT_TRUE(kept.exifOrientation);
    EXPECT_EQ(kept.xmpPacket, Text("<x/>"));
    HEIC::ImageMetadata const dropped = HEIC::MetadataOfJpeg(*jpeg, false);
    // The profile is read whether or not the other metadata is kept, because the colours depend on
    // it.
    EXPECT_EQ(dropped.iccProfile, kept.iccProfile);
    EXPECT_TRUE(dropped.exifBlock.empty());
    EXPECT_TRUE(dropped.xmpPacket.empty());
}

Bytes XmpWithOrientation(char const* orientation) {
    std::string const text = std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )") +
                             R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )" +
                             R"(rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation=")" +
                             orientation + R"("/></rdf:RDF></x:xmpmeta>)";
    return Bytes(text.begin(), text.end());
}

// Looks for the attribute exactly as XmpWithOrientation spells it, double quotes included, so a
// rewritten packet must keep that form to match.
bool StatesOrientation(Bytes const& xmp, char const* orientation) {
    return std::string(xmp.begin(), xmp.end())
               .find(std::string("tiff:Orientation=\"") + orientation + "\"") != std::string::npos;
}

std::uint16_t ExifOrientation(Bytes const& block) {
    HEIC::ExifRecord record;
    // Resetting first means that a block without the tag yields the reset value instead of an
    // uninitialised one.
    HEIC::ResetExifRecord(record);
    HEIC::ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size()));
    return record.Orientation;
}

TEST(AlignOrientation, UprightPixelsStateOrientation1) {
    HEIC::ImageMetadata metadata{{}, OrientationBlock(6), true, XmpWithOrientation("6")};
    // True says the pixels are already turned upright. Leaving 6 in either place would make a
    // viewer turn them a second time.
    HEIC::AlignOrientation(metadata, true);
    EXPECT_EQ(ExifOrientation(metadata.exifBlock), 1);
    EXPECT_TRUE(StatesOrientation(metadata.xmpPacket, "1"));
}

TEST(AlignOrientation, StoredPixelsKeepTheExifOrientationAndTheXmpFollowsIt) {
    // The two sources disagree on purpose, Exif 6 against XMP 1, to show that Exif decides when
    // the pixels stay as stored.
    HEIC::ImageMetadata metadata{{}, OrientationBlock(6), true, XmpWithOrientation("1")};
    HEIC::AlignOrientation(metadata, false);
    EXPECT_EQ(ExifOrientation(metadata.exifBlock), 6);
    EXPECT_TRUE(StatesOrientation(metadata.xmpPacket, "6"));
}

TEST(AlignOrientation, WithoutExifTheXmpStatesUpright) {
    HEIC::ImageMetadata metadata{{}, {}, false, XmpWithOrientation("8")};
    HEIC::AlignOrientation(metadata, true);
    // Aligning changes an orientation that exists; it does not create an Exif block to hold one.
    EXPECT_TRUE(metadata.exifBlock.empty());
    EXPECT_TRUE(StatesOrientation(metadata.xmpPacket, "1"));
}

// The phone's grid item has no colour property of its own: the profile comes from its first tile.
TEST(GatherImageMetadata, TakesTheTileProfileOfAGridAndTheExifItem) {
    std::filesystem::path const path =
        std::filesystem::path(HEIC_CORPUS_DIR) / "images" / "iphone8plus-portrait-arrow.heic";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "corpus file missing: " << path;
    }
    HEIC::File const file{HEIC::Path(path.string())};
    std::uint32_t const grid = file.GetPrimaryItemID();
    ASSERT_EQ(file.GetItemType(grid), "grid");
    // Establishes the premise: with no colour property on the grid itself, a profile found below
    // can only come from elsewhere.
    EXPECT_FALSE(HEIC::FirstProperty<ISOBMFF::COLR>(file.GetItemProperties(grid)));

    HEIC::ImageMetadata const kept = HEIC::GatherImageMetadata(file, grid, true, "IMG.heic");
    // Has to be an ASSERT, since the next line reads up to byte 40. An ICC profile header carries
    // the signature "acsp" at bytes 36 to 39.
    ASSERT_GT(kept.iccProfile.size(), 40u);
    EXPECT_EQ(std::string(kept.iccProfile.begin() + 36, kept.iccProfile.begin() + 40), "acsp");
    ASSERT_GT(kept.exifBlock.size(), 6u);
    EXPECT_EQ(Bytes(kept.exifBlock.begin(), kept.exifBlock.begin() + 6), Text("Exif\0\0"));
    EXPECT_TRUE(kept.exifOrientation);

    HEIC::ImageMetadata const dropped = HEIC::GatherImageMetadata(file, grid, false, "IMG.heic");
    EXPECT_EQ(dropped.iccProfile, kept.iccProfile);
    EXPECT_TRUE(dropped.exifBlock.empty());
    EXPECT_FALSE(dropped.exifOrientation);
}

// The file's `iptc` item describes no picture in particular, so it is the primary picture's.
TEST(GatherImageMetadata, TakesTheIptcItemOnlyWhenExifIsKept) {
    std::filesystem::path const path =
        std::filesystem::path(HEIC_CORPUS_DIR) / "images" / "exif-xmp-iptc-64x64.heic";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "corpus file missing: " << path;
    }
    HEIC::File const file{HEIC::Path(path.string())};
    HEIC::ImageMetadata const kept = HEIC::GatherImageMetadata(file, file.GetPrimaryItemID(), true, "a.heic");
    // Stops the test on a wrong size before the iterators below reach 13 bytes in, where the
    // leading City dataset ends.
    ASSERT_EQ(kept.iptcRecords.size(), 99u);
    EXPECT_EQ(Bytes(kept.iptcRecords.begin(), kept.iptcRecords.begin() + 13), iptcCity);
    EXPECT_TRUE(
        HEIC::GatherImageMetadata(file, file.GetPrimaryItemID(), false, "a.heic").iptcRecords.empty());
}

} // namespace
