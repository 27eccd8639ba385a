/*
 * Checks the gain map metadata code on bytes and strings in memory, without converting a picture.
 * Each format is written and read back where there is a writer, and read from hand-built input
 * where a form is not produced by it: the ISO binary form, the hdrgm XMP, Apple's headroom from
 * maker note or XMP, and the MPF index. The other cases change one thing in good input and expect
 * the parser to return nothing. SampleMetadata supplies the values for the round trips, and
 * AppleExif lays out an EXIF block around a maker note.
 */
#include "GainMapTestSupport.hpp"
#include "gainmap/AppleGainMapEncoding.hpp"
#include "gainmap/AppleHeadroom.hpp"
#include "gainmap/ContainerXmp.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "gainmap/MpfIndex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian. The casts drop all but the low 16 bits of the value, so an entry count or tag has to
// fit in them.
void Append16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void Append32(Bytes& bytes, std::uint32_t value) {
    Append16(bytes, value >> 16);
    Append16(bytes, value & 0xFFFF);
}

// A single-channel sample repeats its value in all three places, as the readers do. The
// multichannel one differs from channel to channel in minimum, maximum and gamma, so that swapped
// channels are noticed.
HEIC::GainMapMetadata SampleMetadata(bool multichannel) {
    HEIC::GainMapMetadata metadata;
    metadata.multichannel = multichannel;
    metadata.gainMapMin = {-0.5, multichannel ? -0.25 : -0.5, multichannel ? 0.0 : -0.5};
    metadata.gainMapMax = {3.25, multichannel ? 2.5 : 3.25, multichannel ? 2.0 : 3.25};
    metadata.gamma = {1.0, multichannel ? 2.2 : 1.0, multichannel ? 0.5 : 1.0};
    metadata.offsetSdr.fill(1.0 / 64.0);
    metadata.offsetHdr.fill(1.0 / 128.0);
    metadata.hdrCapacityMin = 0.25;
    metadata.hdrCapacityMax = 3.0;
    return metadata;
}

} // namespace

TEST(IsoGainMapMetadata, SerializedMetadataReadsBack) {
    for (bool const multichannel : {false, true}) {
        HEIC::GainMapMetadata const metadata = SampleMetadata(multichannel);
        Bytes const bytes = HEIC::SerializeIsoGainMapMetadata(metadata);
        // Versions and flags, two headrooms, five fractions per channel.
        EXPECT_EQ(bytes.size(), 5u + 16u + (multichannel ? 3u : 1u) * 40u);
        // Two 16-bit versions come first, so the flags are byte 4: 0x80 stands for three channels
        // and 0x40 for maths in the base colour space. The sizes checked above come to 61 bytes
        // for one channel and 141 for three.
        EXPECT_EQ(bytes[4], multichannel ? 0xC0 : 0x40);
        std::optional<HEIC::GainMapMetadata> const read = HEIC::ParseIsoGainMapMetadata(bytes);
        ASSERT_TRUE(read) << multichannel;
        // Values are stored as fractions of integers, and one like 2.2 need not come back bit for
        // bit.
        GainMapTests::ExpectSameMetadata(*read, metadata, 1e-8);
    }
}

TEST(IsoGainMapMetadata, CommonDenominatorFormIsRead) {
    Bytes bytes = {0, 0, 0, 0, 0x08}; // one channel, gain map maths in the alternate colour space
    Append32(bytes, 4);               // common denominator
    Append32(bytes, 0);               // base headroom 0
    Append32(bytes, 10);              // alternate headroom 2.5
    // Minimum, maximum, gamma, SDR offset and HDR offset, each over the common 4: -0.5, 2.5, 1,
    // 0.25 and 0.5. The cast stores -2 in two's complement, which the reader has to take as signed
    // for the minimum.
    for (std::uint32_t numerator : {static_cast<std::uint32_t>(-2), 10u, 4u, 1u, 2u}) {
        Append32(bytes, numerator);
    }
    std::optional<HEIC::GainMapMetadata> const read = HEIC::ParseIsoGainMapMetadata(bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->useBaseColourSpace);
    EXPECT_DOUBLE_EQ(read->hdrCapacityMax, 2.5);
    // The file has one channel, and its values must reach all three, so the checks look at
    // different indices.
    EXPECT_DOUBLE_EQ(read->gainMapMin[2], -0.5);
    EXPECT_DOUBLE_EQ(read->gainMapMax[1], 2.5);
    EXPECT_DOUBLE_EQ(read->gamma[0], 1.0);
    EXPECT_DOUBLE_EQ(read->offsetSdr[0], 0.25);
    EXPECT_DOUBLE_EQ(read->offsetHdr[0], 0.5);
}

TEST(IsoGainMapMetadata, UnusableMetadataIsRefused) {
    Bytes const good = HEIC::SerializeIsoGainMapMetadata(SampleMetadata(false));
    Bytes newerReader = good;
    // The low byte of the first 16-bit version, the lowest one that a reader has to support.
    newerReader[1] = 1;
    Bytes hdrBase = good;
    // The flag for a base picture that is itself the HDR one.
    hdrBase[4] |= 0x04;
    Bytes zeroDenominator = good;
    // After five bytes of versions and flags and four of numerator, bytes 9 to 12 are the
    // denominator of the base headroom.
    std::fill(zeroDenominator.begin() + 9, zeroDenominator.begin() + 13, 0);
    // One byte less cuts into the last denominator, so a reader has to check the length up to the
    // very end.
    Bytes const cutShort(good.begin(), good.end() - 1);
    for (Bytes const& bytes : {newerReader, hdrBase, zeroDenominator, cutShort, Bytes{}}) {
        EXPECT_FALSE(HEIC::ParseIsoGainMapMetadata(bytes));
    }
}

TEST(IsoGainMapMetadata, ToneMapItemStartsWithItsVersion) {
    Bytes data = HEIC::SerializeIsoGainMapMetadata(SampleMetadata(false));
    // The tmap item is the same metadata behind a version byte, and only version 0 is accepted.
    data.insert(data.begin(), 0);
    EXPECT_TRUE(HEIC::ParseToneMapItem(data));
    data[0] = 1;
    EXPECT_FALSE(HEIC::ParseToneMapItem(data));
    EXPECT_FALSE(HEIC::ParseToneMapItem({}));
}

TEST(HdrgmXmp, GainMapPacketReadsBack) {
    for (bool const multichannel : {false, true}) {
        HEIC::GainMapMetadata const metadata = SampleMetadata(multichannel);
        std::string const packet = HEIC::GainMapXmpPacket(metadata);
        EXPECT_NE(packet.find("hdrgm:Version=\"1.0\""), std::string::npos);
        EXPECT_NE(packet.find("hdrgm:BaseRenditionIsHDR=\"False\""), std::string::npos);
        std::optional<HEIC::GainMapMetadata> const read = HEIC::ParseHdrgmXmp(packet);
        ASSERT_TRUE(read) << multichannel;
        // The tolerance is wider than for the ISO form because XMP carries the numbers as decimal
        // text.
        GainMapTests::ExpectSameMetadata(*read, metadata, 1e-5);
    }
}

TEST(HdrgmXmp, ElementsAndDefaultsAreRead) {
    std::string const xmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description
        xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/">
        <hdrgm:Version>1.0</hdrgm:Version>
        <hdrgm:GainMapMax>
          <rdf:Seq><rdf:li>2.5</rdf:li><rdf:li>2</rdf:li><rdf:li>1.5</rdf:li></rdf:Seq>
        </hdrgm:GainMapMax>
        <hdrgm:Gamma>2.2</hdrgm:Gamma>
        </rdf:Description></rdf:RDF></x:xmpmeta>)";
    std::optional<HEIC::GainMapMetadata> const read = HEIC::ParseHdrgmXmp(xmp);
    ASSERT_TRUE(read);
    // One property with a list of three values is enough to make the metadata multichannel. The
    // single Gamma then goes to all channels, and the properties left out take their defaults.
    EXPECT_TRUE(read->multichannel);
    EXPECT_DOUBLE_EQ(read->gainMapMax[0], 2.5);
    EXPECT_DOUBLE_EQ(read->gainMapMax[2], 1.5);
    EXPECT_DOUBLE_EQ(read->gamma[1], 2.2);
    EXPECT_DOUBLE_EQ(read->gainMapMin[0], 0.0);
    EXPECT_DOUBLE_EQ(read->offsetSdr[0], 1.0 / 64.0);
    EXPECT_DOUBLE_EQ(read->offsetHdr[2], 1.0 / 64.0);
    EXPECT_DOUBLE_EQ(read->hdrCapacityMin, 0.0);
    // Without HDRCapacityMax the full boost is reached at the largest GainMapMax.
    EXPECT_DOUBLE_EQ(read->hdrCapacityMax, 2.5);
}

TEST(HdrgmXmp, PacketsWithoutUsableMetadataAreRefused) {
    // Left open so that the cases can add one more attribute. The check below shows that it is
    // accepted when merely closed, so a refusal comes from what was added.
    std::string const complete = R"(<rdf:Description hdrgm:Version="1.0" hdrgm:GainMapMax="2")";
    EXPECT_TRUE(HEIC::ParseHdrgmXmp(complete + "/>"));
    // Version and GainMapMax are both required, the base must not be HDR, and gamma must not be 0,
    // as the boost uses 1 / gamma. A value that is no number refuses the packet instead of falling
    // back to the default, and xhdrgm:Version must not pass for hdrgm:Version.
    for (std::string const& xmp : {
             std::string(R"(<rdf:Description hdrgm:GainMapMax="2"/>)"),
             std::string(R"(<rdf:Description hdrgm:Version="1.0"/>)"),
             complete + R"( hdrgm:BaseRenditionIsHDR="True"/>)",
             complete + R"( hdrgm:Gamma="0"/>)",
             complete + R"( hdrgm:GainMapMin="low"/>)",
             std::string(R"(<rdf:Description xhdrgm:Version="1.0" hdrgm:GainMapMax="2"/>)"),
         }) {
        EXPECT_FALSE(HEIC::ParseHdrgmXmp(xmp)) << xmp;
    }
}

TEST(HdrgmXmp, PrimaryPacketNamesTheGainMapLength) {
    std::string const packet = HEIC::ContainerXmpPacket({12345, std::nullopt});
    EXPECT_NE(packet.find("hdrgm:Version=\"1.0\""), std::string::npos);
    EXPECT_NE(packet.find("Item:Semantic=\"Primary\""), std::string::npos);
    EXPECT_NE(packet.find("Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"12345\""),
              std::string::npos);
    // The container lists its items in order, with the primary picture ahead of the gain map.
    EXPECT_LT(packet.find("Primary"), packet.find("GainMap"));
}

TEST(AppleHeadroom, PublishedRuleForEachPiece) {
    // The inputs and the expected result in stops, where the headroom is 2^stops. The rule has one
    // pair of lines for headrooms below 1 and another from there on, each split by the gain.
    struct Case {
        double headroom, gain, stops;
    } const cases[] = {
        {0.5, 0.005, 1.8 - 20 * 0.005},
        {0.5, 0.2, 1.601 - 0.101 * 0.2},
        {1.01, 0.0, 3.0},
        {1.01, 0.01, 3.0 - 0.7},
        {1.01, 0.269, 2.303 - 0.303 * 0.269},
        {2.0, 9.0, 0.0}, // below 0 stops the headroom is 1
    };
    // A gain of exactly 0.01 belongs to the lower piece: 3.0 - 0.7 = 2.3, while the upper one
    // would give 2.29997, which the tolerance tells apart. In the last case 2.303 - 0.303 × 9 is
    // -0.424, which is raised to 0.
    for (Case const& c : cases) {
        EXPECT_NEAR(HEIC::AppleHeadroom(c.headroom, c.gain), std::exp2(c.stops), 1e-12)
            << c.headroom << " " << c.gain;
    }
    // The corpus iPhone 15 photo: HDRHeadroom 1.01, HDRGain 0.269 make a headroom of 4.66.
    EXPECT_NEAR(HEIC::AppleHeadroom(1.00999999, 0.2693225146), 4.6635, 1e-3);
}

namespace {

// An EXIF block whose Exif IFD holds an Apple maker note with the given entries (tag, signed rational).
Bytes AppleExif(bool littleEndian,
                std::vector<std::pair<std::uint16_t, std::pair<std::int32_t, std::int32_t>>> const& values) {
    // Writes in the byte order of the TIFF structure, unlike Append16 and Append32, which the
    // maker note uses directly.
    auto put16 = [littleEndian](Bytes& b, std::uint32_t v) {
        if (littleEndian) {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            Append16(b, v);
        }
    };
    auto put32 = [&](Bytes& b, std::uint32_t v) {
        if (littleEndian) {
            put16(b, v & 0xFFFF);
            put16(b, v >> 16);
        } else {
            Append32(b, v);
        }
    };
    // The maker note is big-endian whatever the TIFF structure is.
    Bytes note = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
    Append16(note, static_cast<std::uint32_t>(values.size()));
    // Counted from the start of the maker note, past the directory: with two entries 16 + 24 + 4 =
    // 44, so the first value is at 44 and the second at 52.
    std::uint32_t valueOffset = static_cast<std::uint32_t>(note.size() + values.size() * 12 + 4);
    Bytes data;
    for (auto const& [tag, fraction] : values) {
        Append16(note, tag);
        // Format 10 is a signed rational. Its eight bytes do not fit in the entry, which therefore
        // holds an offset into the data that follows the directory.
        Append16(note, 10);
        Append32(note, 1);
        Append32(note, valueOffset + static_cast<std::uint32_t>(data.size()));
        Append32(data, static_cast<std::uint32_t>(fraction.first));
        Append32(data, static_cast<std::uint32_t>(fraction.second));
    }
    Append32(note, 0);
    note.insert(note.end(), data.begin(), data.end());

    Bytes tiff = littleEndian ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 1); // IFD0: the Exif IFD pointer
    put16(tiff, 0x8769);
    put16(tiff, 4);
    put32(tiff, 1);
    // IFD0 starts at 8 and takes 2 + 12 + 4 bytes, so the Exif IFD starts at 26.
    put32(tiff, 26);
    put32(tiff, 0);
    put16(tiff, 1); // Exif IFD: the maker note
    put16(tiff, 0x927C);
    put16(tiff, 7);
    put32(tiff, static_cast<std::uint32_t>(note.size()));
    // The Exif IFD has one entry too, so the maker note starts at 26 + 18 = 44. Another entry in
    // either directory would move these offsets.
    put32(tiff, 44);
    put32(tiff, 0);
    tiff.insert(tiff.end(), note.begin(), note.end());
    Bytes block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

} // namespace

TEST(AppleHeadroom, MakerNoteValuesGiveTheHeadroom) {
    for (bool const littleEndian : {false, true}) {
        // Tag 33 is the HDRHeadroom and tag 48 the HDRGain, here 1.01 and 0.269. The result must
        // not depend on the byte order of the TIFF structure.
        EXPECT_NEAR(
            *HEIC::AppleHeadroomFromExif(AppleExif(littleEndian, {{33, {101, 100}}, {48, {269, 1000}}})),
            HEIC::AppleHeadroom(1.01, 0.269), 1e-12);
        // A missing HDRGain counts as 0.
        EXPECT_NEAR(*HEIC::AppleHeadroomFromExif(AppleExif(littleEndian, {{33, {1, 2}}})), std::exp2(1.8),
                    1e-12);
        // A gain alone gives no headroom, and neither does a fraction with a denominator of 0.
        EXPECT_FALSE(HEIC::AppleHeadroomFromExif(AppleExif(littleEndian, {{48, {269, 1000}}})));
        EXPECT_FALSE(HEIC::AppleHeadroomFromExif(AppleExif(littleEndian, {{33, {1, 0}}})));
    }
    Bytes notApple = AppleExif(false, {{33, {101, 100}}});
    // Six bytes of EXIF prefix and the TIFF offset 44 lead to the first letter of the maker note's
    // signature.
    notApple[6 + 44] = 'X';
    EXPECT_FALSE(HEIC::AppleHeadroomFromExif(notApple));
    Bytes const cut(notApple.begin(), notApple.begin() + 60);
    EXPECT_FALSE(HEIC::AppleHeadroomFromExif(cut));
    EXPECT_FALSE(HEIC::AppleHeadroomFromExif({}));
}

TEST(AppleHeadroom, XmpHeadroomAsAttributeOrElement) {
    EXPECT_DOUBLE_EQ(*HEIC::AppleHeadroomFromXmp(
                         "<HDRGainMap:HDRGainMapHeadroom>4.663514</HDRGainMap:HDRGainMapHeadroom>"),
                     4.663514);
    EXPECT_DOUBLE_EQ(*HEIC::AppleHeadroomFromXmp("<rdf:Description HDRGainMap:HDRGainMapHeadroom=\"2.5\"/>"),
                     2.5);
    // A neighbouring property of the same namespace must not be taken for the headroom.
    EXPECT_FALSE(
        HEIC::AppleHeadroomFromXmp("<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>"));
    // A headroom below 1 would darken the picture, so it is refused instead of being raised to 1.
    EXPECT_FALSE(HEIC::AppleHeadroomFromXmp("<rdf:Description HDRGainMap:HDRGainMapHeadroom=\"0.9\"/>"));
}

TEST(AppleGainMapEncoding, LogEncodingReproducesApplesBoost) {
    double const headroom = 4.663514;
    HEIC::GainMapMetadata const metadata = HEIC::AppleGainMapMetadata(headroom);
    // With a minimum of 0, a gamma of 1 and no offsets, the Ultra HDR formula shrinks to
    // 2^(log2(headroom) × sample / 255), the form that the loop below computes.
    EXPECT_DOUBLE_EQ(metadata.gainMapMin[0], 0.0);
    EXPECT_DOUBLE_EQ(metadata.gainMapMax[0], std::log2(headroom));
    EXPECT_DOUBLE_EQ(metadata.hdrCapacityMax, std::log2(headroom));
    EXPECT_DOUBLE_EQ(metadata.gamma[0], 1.0);
    EXPECT_DOUBLE_EQ(metadata.offsetSdr[0], 0.0);
    // The table is indexed by the sample as stored. In limited range 16 stands for 0 and 235 for
    // 1, and the values outside are clamped, so samples 0 to 15 give no boost.
    for (bool const fullRange : {true, false}) {
        std::array<std::uint8_t, 256> const table = HEIC::AppleToLogEncoding(headroom, fullRange);
        for (int sample = 0; sample < 256; ++sample) {
            // Apple: the sample linearised with the Rec. 709 transfer function scales headroom - 1.
            double const v = std::clamp(fullRange ? sample / 255.0 : (sample - 16) / 219.0, 0.0, 1.0);
            double const linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
            double const apple = 1 + (headroom - 1) * linear;
            // Ultra HDR: 2^(GainMapMin + (GainMapMax - GainMapMin) * e^(1/gamma)), offsets 0.
            double const ultraHdr = std::exp2(metadata.gainMapMax[0] * table[sample] / 255.0);
            // One step of the table is 2.2214 / 255 stops, or 0.0087. Rounding is off by half a
            // step at most, about 0.3 per cent, which leaves the limit of 0.5 per cent little to
            // spare.
            EXPECT_NEAR(ultraHdr / apple, 1.0, 0.005) << sample << " " << fullRange;
        }
    }
}

TEST(MpfIndex, PayloadIndexesTwoPictures) {
    Bytes const payload = HEIC::MpfPayload(1000, 200, 950);
    // Four bytes of signature, eight of TIFF header, a directory of 2 + 3 × 12 + 4 = 42 bytes and
    // two picture entries of 16 bytes each.
    ASSERT_EQ(payload.size(), 86u);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 8), std::string("MPF\0MM\0*", 8));
    auto const u32 = [&](std::size_t at) {
        return std::uint32_t{payload[at]} << 24 | std::uint32_t{payload[at + 1]} << 16 |
               std::uint32_t{payload[at + 2]} << 8 | payload[at + 3];
    };
    // Offsets inside the index count from the byte-order mark, not from the start of the payload,
    // so the signature is added to each of them.
    std::size_t const header = HEIC::mpfSignatureSize;
    EXPECT_EQ(u32(header + 4), 8u); // first IFD
    // NumberOfImages (0xB001) holds 2; the entries lie where MPEntry (0xB002) says.
    EXPECT_EQ(payload[header + 8 + 2 + 12], 0xB0);
    EXPECT_EQ(payload[header + 8 + 2 + 12 + 1], 0x01);
    EXPECT_EQ(u32(header + 8 + 2 + 12 + 8), 2u);
    std::uint32_t const entries = u32(header + 8 + 2 + 24 + 8);
    EXPECT_EQ(u32(header + entries), 0x030000u);
    EXPECT_EQ(u32(header + entries + 4), 1000u);
    // The first picture's offset is 0 by rule. The second entry follows 16 bytes on and holds the
    // size 200 and the offset 950 as they were passed in.
    EXPECT_EQ(u32(header + entries + 8), 0u);
    EXPECT_EQ(u32(header + entries + 16 + 4), 200u);
    EXPECT_EQ(u32(header + entries + 16 + 8), 950u);
    // The length does not depend on the values, so room for the index can be reckoned before the
    // sizes and the offset are known.
    EXPECT_EQ(HEIC::MpfPayload(0, 0, 0).size(), payload.size());
}
