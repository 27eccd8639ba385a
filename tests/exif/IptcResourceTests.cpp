/*
 * Checks the conversions between raw IPTC datasets and the forms that carry them: the Photoshop
 * payload of an APP13 segment, in both directions, and a hexadecimal text profile. Expected
 * payloads are put together here by Resource and BigEndian32, so the code under test is compared
 * with an independent construction. The inputs vary in odd and even length, in missing datasets
 * and in resources split across payloads.
 */
#include "JpegBuilder.hpp"
#include "exif/IptcResource.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

using namespace JpegBuilder;

// City "Budapest" (2:90), 13 bytes, and Keywords "HvK" (2:25), 8 bytes.
Bytes const city = Concatenated({{0x1C, 0x02, 0x5A, 0x00, 0x08}, Text("Budapest")});
Bytes const keyword = Concatenated({{0x1C, 0x02, 0x19, 0x00, 0x03}, Text("HvK")});
// The zero in the literal is part of the header, which makes it 14 bytes long.
Bytes const photoshop = Text("Photoshop 3.0\0");

// Most significant byte first, each cast keeping the low eight bits: 13 becomes 00 00 00 0D.
Bytes BigEndian32(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

// One image resource block: "8BIM", the resource number, an empty name padded to two bytes, the size and
// the data padded to an even length.
Bytes Resource(std::uint16_t number, Bytes const& data) {
    // One zero for odd data, none for even. The size field below still states the unpadded size,
    // so a reader has to skip the padding itself: 13 bytes of data occupy 14.
    Bytes const padding(data.size() % 2, 0);
    return Concatenated({Text("8BIM"),
                         {std::uint8_t(number >> 8), std::uint8_t(number), 0, 0},
                         BigEndian32(static_cast<std::uint32_t>(data.size())),
                         data,
                         padding});
}

TEST(PhotoshopIptcPayload, WrapsTheDatasetsAsExiftoolWritesThem) {
    struct Case {
        Bytes records;
        char const* what;
    };
    for (Case const& c : {Case{city, "odd: a padding byte follows"}, Case{keyword, "even"},
                          Case{Concatenated({city, keyword}), "two datasets"}}) {
        EXPECT_EQ(HEIC::PhotoshopIptcPayload(c.records),
                  Concatenated({photoshop, Resource(0x0404, c.records)}))
            << c.what;
    }
}

TEST(PhotoshopIptcPayload, IsEmptyWithoutADataset) {
    EXPECT_TRUE(HEIC::PhotoshopIptcPayload({}).empty());
    // Bytes without a dataset must not produce a header around nothing.
    EXPECT_TRUE(HEIC::PhotoshopIptcPayload(Text("no IPTC here")).empty());
}

TEST(IsPhotoshopPayload, NeedsTheWholeHeader) {
    EXPECT_TRUE(HEIC::IsPhotoshopPayload(Concatenated({photoshop, Resource(0x0404, city)})));
    // Thirteen characters without the closing zero, one byte short of the header.
    EXPECT_FALSE(HEIC::IsPhotoshopPayload(Text("Photoshop 3.0")));
    EXPECT_FALSE(HEIC::IsPhotoshopPayload(Text("Photoshop 2.5\0 8BIM")));
}

// The IPTC resource is found past others, and across the segments a large set of resources spans.
TEST(IptcRecordsOfPhotoshopPayloads, FindsTheIptcResource) {
    Bytes const resolution = Resource(0x03ED, Bytes(16, 1));
    Bytes const resources = Concatenated({resolution, Resource(0x0404, Concatenated({city, keyword}))});
    // The resolution resource takes 12 + 16 = 28 bytes, so a cut at 30 splits the next resource's
    // "8BIM" after "8B". Neither part can be read alone: the payloads must be joined, without
    // their repeated headers, before resources are looked for.
    Bytes const first = Concatenated({photoshop, Bytes(resources.begin(), resources.begin() + 30)});
    Bytes const second = Concatenated({photoshop, Bytes(resources.begin() + 30, resources.end())});
    EXPECT_EQ(HEIC::IptcRecordsOfPhotoshopPayloads({Concatenated({photoshop, resources})}),
              Concatenated({city, keyword}));
    EXPECT_EQ(HEIC::IptcRecordsOfPhotoshopPayloads({first, second}), Concatenated({city, keyword}));
    EXPECT_TRUE(HEIC::IptcRecordsOfPhotoshopPayloads({Concatenated({photoshop, resolution})}).empty());
    EXPECT_TRUE(HEIC::IptcRecordsOfPhotoshopPayloads({}).empty());
}

TEST(RawProfileText, LaysTheBytesOutAsImageMagickDoes) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // 36 bytes of 0xAA make 72 hex digits, one full line.
    std::string const line(72, 'a');
    // The byte count is right-aligned in eight columns. No bytes give no hex line, 36 fill exactly
    // one without an empty line after it, and the 37th starts a second.
    for (Case const& c :
         {Case{{}, "\niptc\n       0\n"}, Case{{0x1C, 0x02, 0xFF}, "\niptc\n       3\n1c02ff\n"},
          Case{Bytes(36, 0xAA), "\niptc\n      36\n" + line + "\n"},
          Case{Bytes(37, 0xAA), "\niptc\n      37\n" + line + "\naa\n"}}) {
        EXPECT_EQ(HEIC::RawProfileText("iptc", c.bytes), c.text) << c.bytes.size();
    }
}

} // namespace
