/*
 * Checks the bytes that WriteUltraHdrJpeg produces from two small generated JPEGs and made-up
 * metadata, without running a conversion. A fixture holds the inputs, and its Write sends them
 * through a temporary stream and returns the finished file. The tests then parse that file for the
 * order of its segments, the offsets of its MPF index, the gain map's two metadata forms and the
 * merging of XMP. A test that needs other input changes the fixture before it calls Write.
 */
#include "exif/ImageMetadata.hpp"
#include "exif/JpegData.hpp"
#include "gainmap/AppleGainMapEncoding.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "gainmap/UltraHdrJpeg.hpp"

#include "GainMapTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace GainMapTests;

namespace {

// The support code's function of the same name has internal linkage and cannot be reached from
// here.
std::uint32_t BigEndian32(std::uint8_t const* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

bool StartsWith(HEIC::JpegSegment const& segment, std::string const& name) {
    // The length includes its own two bytes, so a name of 4 needs at least 6; checking this first
    // keeps memcmp within the payload. Names that contain a zero must be passed with an explicit
    // size.
    return segment.length >= 2 + name.size() && std::memcmp(segment.payload, name.data(), name.size()) == 0;
}

// Everything written to a temporary stream.
Bytes Written(std::function<bool(std::FILE*)> const& write) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    // ASSERT macros need a function that returns void, so a failed write is recorded here and the
    // function carries on.
    EXPECT_TRUE(write(file.get()));
    std::fflush(file.get());
    // The position is taken as the size, so the writer has to leave the stream at its end.
    Bytes bytes(static_cast<std::size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

struct Fixture {
    // The patterns stay within a byte over the whole picture: at most 63 * 3 + 47 = 236 here and
    // 31 * 8 = 248 in the gain map, which has half the size.
    Bytes primary = EncodeGreyJpeg(64, 48, [](int x, int y) { return static_cast<std::uint8_t>(x * 3 + y); });
    Bytes gainMap = EncodeGreyJpeg(32, 24, [](int x, int) { return static_cast<std::uint8_t>(x * 8); });
    HEIC::ImageMetadata metadata;
    // A headroom of 4 is 2 stops, the figure that the test of the gain map's metadata expects
    // back.
    HEIC::GainMapMetadata gainMapMetadata = HEIC::AppleGainMapMetadata(4.0);

    Fixture() {
        // At 3000 bytes the profile fits into one APP2 segment, which can hold just under 64 KB,
        // so the order test expects a single ICC entry.
        metadata.iccProfile.assign(3000, 0x5A);
        metadata.exifBlock = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    }

    Bytes Write() const {
        return Written([&](std::FILE* file) {
            return HEIC::WriteUltraHdrJpeg(file, {primary.data(), primary.size()}, metadata,
                                           {gainMap.data(), gainMap.size()}, gainMapMetadata);
        });
    }
};

} // namespace

TEST(UltraHdrJpeg, PrimaryCarriesMetadataXmpProfileIsoVersionAndMpfInOrder) {
    Fixture const fixture;
    Bytes const file = fixture.Write();
    HEIC::JpegPointer const parsed = HEIC::ParseJpeg(file.data(), file.size());
    ASSERT_TRUE(parsed);
    // Collects the known segments in file order and ignores others. A duplicate would show up
    // twice and fail the comparison, as would a missing or misplaced one.
    std::vector<std::string> kinds;
    for (HEIC::JpegSegment const& segment : parsed->segments) {
        // The size of 6 keeps both zeros in the name; without it the string would end after Exif.
        if (segment.marker == 0xFFE1 && StartsWith(segment, std::string("Exif\0\0", 6))) {
            kinds.push_back("Exif");
        } else if (segment.marker == 0xFFE1 && StartsWith(segment, "http://ns.adobe.com/xap/1.0/")) {
            kinds.push_back("XMP");
        } else if (segment.marker == 0xFFE2 && StartsWith(segment, "urn:iso:std:iso:ts:21496:-1")) {
            // Only the versions: the name, its zero byte and four bytes.
            EXPECT_EQ(segment.length, 2 + 28 + 4);
            kinds.push_back("ISO");
        } else if (segment.marker == 0xFFE2 && StartsWith(segment, "ICC_PROFILE")) {
            kinds.push_back("ICC");
        } else if (segment.marker == 0xFFE2 && StartsWith(segment, std::string("MPF\0", 4))) {
            kinds.push_back("MPF");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Exif", "XMP", "ICC", "ISO", "MPF"}));
}

TEST(UltraHdrJpeg, MpfOffsetsPointAtTheGainMapsStartOfImage) {
    Fixture const fixture;
    Bytes const file = fixture.Write();
    HEIC::JpegPointer const parsed = HEIC::ParseJpeg(file.data(), file.size());
    ASSERT_TRUE(parsed);
    HEIC::JpegSegment const* mpf = nullptr;
    for (HEIC::JpegSegment const& segment : parsed->segments) {
        if (segment.marker == 0xFFE2 && StartsWith(segment, std::string("MPF\0", 4))) {
            mpf = &segment;
        }
    }
    ASSERT_NE(mpf, nullptr);
    std::uint8_t const* header = mpf->payload + 4;
    // 8 + 2 + 24 + 8 = 42 bytes into the header is the value of the third directory entry, which
    // gives the offset of the picture list.
    std::uint8_t const* entries = header + BigEndian32(header + 8 + 2 + 24 + 8);
    std::uint32_t const primarySize = BigEndian32(entries + 4);
    std::uint32_t const gainMapSize = BigEndian32(entries + 16 + 4);
    std::uint32_t const gainMapOffset = BigEndian32(entries + 16 + 8);
    // The stored offset counts from the MPF header, so the header's own position in the file is
    // added.
    std::size_t const gainMapStart = static_cast<std::size_t>(header - file.data()) + gainMapOffset;
    // An ASSERT, since the index and the parsing below rely on this position.
    ASSERT_EQ(gainMapStart, primarySize);
    EXPECT_EQ(primarySize + gainMapSize, file.size());
    // 0xFF 0xD8 is the start of image marker that opens every JPEG.
    EXPECT_EQ(file[gainMapStart], 0xFF);
    EXPECT_EQ(file[gainMapStart + 1], 0xD8);
    // Both pictures are whole JPEG files; the primary's pictures data is the encoder's, untouched.
    HEIC::JpegPointer const primary = HEIC::ParseJpeg(file.data(), primarySize);
    HEIC::JpegPointer const original = HEIC::ParseJpeg(fixture.primary.data(), fixture.primary.size());
    ASSERT_TRUE(primary);
    ASSERT_TRUE(original);
    // The sizes have to agree before memcmp may read that many bytes from both.
    ASSERT_EQ(primary->scanSize, original->scanSize);
    EXPECT_EQ(std::memcmp(primary->scan, original->scan, original->scanSize), 0);
    HEIC::JpegPointer const gainMap = HEIC::ParseJpeg(file.data() + gainMapStart, gainMapSize);
    ASSERT_TRUE(gainMap);
    GreyPicture const decoded = DecodeGrey(file.data() + gainMapStart, gainMapSize);
    EXPECT_EQ(decoded.width, 32);
    EXPECT_EQ(decoded.height, 24);
    // The primary's directory names the gain map's length.
    std::string const text(file.begin(), file.begin() + gainMapStart);
    // The text searched ends where the gain map begins, so only the primary's own directory can
    // satisfy this.
    EXPECT_NE(text.find("Item:Length=\"" + std::to_string(gainMapSize) + "\""), std::string::npos);
}

TEST(UltraHdrJpeg, GainMapCarriesItsMetadataBothWays) {
    Fixture const fixture;
    Bytes const file = fixture.Write();
    // The second start of image begins the gain map.
    std::size_t start = 0;
    // Starts at 2 to pass over the primary's own marker. The search can trust the next match,
    // because compressed JPEG data never has 0xD8 after 0xFF and the fixture's profile holds
    // neither byte.
    for (std::size_t i = 2; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xD8) {
            start = i;
            break;
        }
    }
    // Still 0 when no second picture was found.
    ASSERT_GT(start, 0u);
    HEIC::JpegPointer const gainMap = HEIC::ParseJpeg(file.data() + start, file.size() - start);
    ASSERT_TRUE(gainMap);
    // The two segments are then taken by position, so this test also fixes their order: XMP first,
    // ISO second.
    ASSERT_GE(gainMap->segments.size(), 2u);
    HEIC::JpegSegment const& xmp = gainMap->segments[0];
    HEIC::JpegSegment const& iso = gainMap->segments[1];
    ASSERT_TRUE(xmp.marker == 0xFFE1 && StartsWith(xmp, "http://ns.adobe.com/xap/1.0/"));
    ASSERT_TRUE(iso.marker == 0xFFE2 && StartsWith(iso, "urn:iso:std:iso:ts:21496:-1"));
    // The XMP name is 28 characters and a zero, 29 bytes, and the length counts 2 more of its own;
    // what remains is the packet alone.
    std::string const packet(reinterpret_cast<char const*>(xmp.payload) + 29, xmp.length - 2 - 29);
    std::optional<HEIC::GainMapMetadata> const fromXmp = HEIC::ParseHdrgmXmp(packet);
    std::optional<HEIC::GainMapMetadata> const fromIso =
        HEIC::ParseIsoGainMapMetadata(Bytes(iso.payload + 28, iso.payload + iso.length - 2));
    ASSERT_TRUE(fromXmp);
    ASSERT_TRUE(fromIso);
    // Both forms must give log2(4) = 2 for the headroom of 4. The small tolerance leaves room for
    // the rounding of decimal text and fractions.
    EXPECT_NEAR(fromXmp->gainMapMax[0], 2.0, 1e-6);
    EXPECT_NEAR(fromIso->gainMapMax[0], 2.0, 1e-6);
    EXPECT_NEAR(fromXmp->hdrCapacityMax, 2.0, 1e-6);
    EXPECT_NEAR(fromIso->hdrCapacityMax, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(fromXmp->offsetSdr[0], 0.0);
    EXPECT_DOUBLE_EQ(fromIso->offsetHdr[0], 0.0);
}

TEST(UltraHdrJpeg, UnparsablePrimaryIsWrittenAloneAsItIs) {
    // The writer still has to report success here, as Written expects true, while the output holds
    // neither gain map nor added metadata.
    Fixture fixture;
    fixture.primary.pop_back(); // no longer ends with an end of image
    Bytes const file = fixture.Write();
    EXPECT_EQ(file, fixture.primary);
}

TEST(UltraHdrJpeg, SourceXmpPacketTakesTheContainerDescription) {
    Fixture fixture;
    std::string const source = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                               "xmp:CreateDate=\"2023-11-19T20:44:18\"/></rdf:RDF></x:xmpmeta>";
    // The packet is set before Write, which reads the fixture's metadata when it is called.
    fixture.metadata.xmpPacket.assign(source.begin(), source.end());
    Bytes const file = fixture.Write();
    HEIC::JpegPointer const parsed = HEIC::ParseJpeg(file.data(), file.size());
    ASSERT_TRUE(parsed);
    std::vector<std::string> packets;
    for (HEIC::JpegSegment const& segment : parsed->segments) {
        if (segment.marker == 0xFFE1 && StartsWith(segment, "http://ns.adobe.com/xap/1.0/")) {
            packets.emplace_back(reinterpret_cast<char const*>(segment.payload) + 29,
                                 segment.length - 2 - 29);
        }
    }
    // One XMP packet per file: the source's, with the container description inside its rdf:RDF.
    ASSERT_EQ(packets.size(), 1u);
    std::string const& packet = packets.front();
    EXPECT_NE(packet.find("xmp:CreateDate=\"2023-11-19T20:44:18\""), std::string::npos);
    std::size_t const container = packet.find("<Container:Directory>");
    // Stops here when the directory is missing, since the position is compared below.
    ASSERT_NE(container, std::string::npos);
    EXPECT_NE(packet.find("hdrgm:Version=\"1.0\""), std::string::npos);
    // Standing before the closing tag puts the directory inside the source's RDF rather than after
    // it.
    EXPECT_LT(container, packet.find("</rdf:RDF>"));
    // The source has no xpacket wrapper, and the merge must not add one.
    EXPECT_EQ(packet.find("<?xpacket"), std::string::npos);
}
