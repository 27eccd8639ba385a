/*
 * Builds small PNG files chunk by chunk, has HEIC::WritePngWithMetadata write them with metadata,
 * and reads the result back as a list of chunks. Png joins the signature, the header, the chunks
 * under test, IDAT and IEND; WrittenWith runs the writer; ChunksOf splits the output and TypesOf
 * reduces it to names, so that a test can compare the whole order of chunks at once. Chunk both
 * builds the input and checks the output, so framing and CRC follow a single definition.
 */
#include "JpegBuilder.hpp"
#include "exif/IptcResource.hpp"
#include "exif/PngChunks.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace JpegBuilder;

Bytes const signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Bytes BigEndian(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

Bytes Chunk(std::string const& type, Bytes const& data) {
    Bytes const typeBytes(type.begin(), type.end());
    // The CRC covers the type and the data but not the length. The inner result is the starting
    // value of the outer call, which carries the sum on over both buffers.
    uLong const crc = crc32(crc32(0, typeBytes.data(), 4), data.data(), static_cast<uInt>(data.size()));
    return Concatenated({BigEndian(static_cast<std::uint32_t>(data.size())), typeBytes, data,
                         BigEndian(static_cast<std::uint32_t>(crc))});
}

struct ReadChunk {
    std::string type;
    Bytes data;
};

// The chunks after the signature, each checked against its CRC.
std::vector<ReadChunk> ChunksOf(Bytes const& png) {
    std::vector<ReadChunk> chunks;
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    // Twelve bytes make the smallest chunk: length, type and CRC around no data.
    for (std::size_t position = signature.size(); position + 12 <= png.size();) {
        std::uint32_t const length = std::uint32_t(png[position]) << 24 | png[position + 1] << 16 |
                                     png[position + 2] << 8 | png[position + 3];
        std::string const type(png.begin() + position + 4, png.begin() + position + 8);
        Bytes const data(png.begin() + position + 8, png.begin() + position + 8 + length);
        // Rebuilding the chunk from its type and data and comparing all 12 + length bytes checks
        // the CRC in one step.
        EXPECT_EQ(Chunk(type, data), Bytes(png.begin() + position, png.begin() + position + 12 + length))
            << type;
        chunks.push_back({type, data});
        position += 12 + length;
    }
    return chunks;
}

std::vector<std::string> TypesOf(std::vector<ReadChunk> const& chunks) {
    std::vector<std::string> types;
    for (ReadChunk const& chunk : chunks) {
        types.push_back(chunk.type);
    }
    return types;
}

Bytes const header = Chunk("IHDR", Concatenated({BigEndian(2), BigEndian(2), {8, 2, 0, 0, 0}}));

// The IDAT data is filler and not a zlib stream, so these tests hold only while the writer copies
// it without inflating it.
Bytes Png(std::vector<Bytes> const& ancillary) {
    return Concatenated(
        {signature, header, Concatenated(ancillary), Chunk("IDAT", Bytes(20, 0x78)), Chunk("IEND", {})});
}

// The last byte is the unit. 0 leaves it unknown, so that x and y give only a ratio.
Bytes Aspect(std::uint32_t x, std::uint32_t y) {
    return Chunk("pHYs", Concatenated({BigEndian(x), BigEndian(y), {0}}));
}

Bytes WrittenWith(Bytes const& png, HEIC::ImageMetadata const& metadata) {
    return Written([&](std::FILE* file) {
        EXPECT_TRUE(HEIC::WritePngWithMetadata(file, png.data(), png.size(), metadata));
    });
}

// The six-byte EXIF prefix, then a big-endian TIFF header whose IFD0 at offset 8 has no entries
// and no successor.
Bytes const exifBlock = Concatenated({Text("Exif\0\0"), Text("MM\0*\0\0\0\x08\0\0\0\0\0\0")});

TEST(WritePngWithMetadata, PutsProfileExifAndXmpRightAfterTheHeader) {
    Bytes const profile(3000, 0x42);
    HEIC::ImageMetadata const metadata{profile, exifBlock, false, Text("<x:xmpmeta/>")};
    std::vector<ReadChunk> const chunks = ChunksOf(
        WrittenWith(Png({Chunk("sRGB", {0}), Aspect(0, 0), Chunk("gAMA", BigEndian(45455))}), metadata));
    ASSERT_EQ(TypesOf(chunks),
              (std::vector<std::string>{"IHDR", "iCCP", "eXIf", "iTXt", "gAMA", "IDAT", "IEND"}));

    // The name and its NUL take bytes 0 to 11, the compression method is byte 12 and the zlib data
    // starts at byte 13.
    Bytes const& iccp = chunks[1].data;
    Bytes const name = Text("ICC Profile\0");
    ASSERT_GT(iccp.size(), name.size() + 1);
    EXPECT_EQ(Bytes(iccp.begin(), iccp.begin() + 12), name);
    EXPECT_EQ(iccp[12], 0);
    Bytes inflated(profile.size());
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, iccp.data() + 13, static_cast<uLong>(iccp.size() - 13)),
              Z_OK);
    EXPECT_EQ(inflated, profile);

    // An eXIf chunk starts at the TIFF header, so the six bytes of prefix must be gone.
    EXPECT_EQ(chunks[2].data, Bytes(exifBlock.begin() + 6, exifBlock.end()));
    EXPECT_EQ(chunks[3].data, Concatenated({Text("XML:com.adobe.xmp\0"), {0, 0, 0, 0}, metadata.xmpPacket}));
}

// The encoder's own copies give way; without a profile to take its place an sRGB chunk stays.
TEST(WritePngWithMetadata, ReplacesTheEncodersOwnChunks) {
    Bytes const oldXmp =
        Chunk("iTXt", Concatenated({Text("XML:com.adobe.xmp\0"), {0, 0, 0, 0}, Text("<old/>")}));
    // The same chunk type as the XMP under another keyword: it has to stay, so the writer must
    // tell iTXt chunks apart by keyword.
    Bytes const comment = Chunk("iTXt", Concatenated({Text("Comment\0"), {0, 0, 0, 0}, Text("kept")}));
    HEIC::ImageMetadata const metadata{{}, exifBlock, false, Text("<new/>")};
    std::vector<ReadChunk> const chunks = ChunksOf(
        WrittenWith(Png({Chunk("sRGB", {0}), Chunk("eXIf", Bytes(8, 1)), oldXmp, comment}), metadata));
    ASSERT_EQ(TypesOf(chunks),
              (std::vector<std::string>{"IHDR", "eXIf", "iTXt", "sRGB", "iTXt", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[4].data, Concatenated({Text("Comment\0"), {0, 0, 0, 0}, Text("kept")}));
}

// ImageMagick's raw profile, deflated in a zTXt chunk, after the XMP; an older raw profile gives way.
TEST(WritePngWithMetadata, PutsTheIptcDatasetsInARawProfileChunk) {
    // One dataset: the marker 0x1C, record 2, dataset 0x5A and a 16-bit length of 8 for the eight
    // letters that follow.
    Bytes const records = Concatenated({{0x1C, 0x02, 0x5A, 0x00, 0x08}, Text("Budapest")});
    Bytes const keyword = Text("Raw profile type iptc\0");
    HEIC::ImageMetadata metadata{{}, exifBlock, false, Text("<new/>")};
    metadata.iptcRecords = records;
    std::vector<ReadChunk> const chunks =
        ChunksOf(WrittenWith(Png({Chunk("tEXt", Concatenated({keyword, Text("old")}))}), metadata));
    ASSERT_EQ(TypesOf(chunks), (std::vector<std::string>{"IHDR", "eXIf", "iTXt", "zTXt", "IDAT", "IEND"}));
    Bytes const& ztxt = chunks[3].data;
    ASSERT_GT(ztxt.size(), keyword.size() + 1);
    EXPECT_EQ(Bytes(ztxt.begin(), ztxt.begin() + static_cast<std::ptrdiff_t>(keyword.size())), keyword);
    EXPECT_EQ(ztxt[keyword.size()], 0);
    std::string const expected = HEIC::RawProfileText("iptc", records);
    // Sized to the expected text: a longer one makes uncompress fail, and a shorter one shows in
    // the size it hands back.
    Bytes inflated(expected.size());
    uLongf size = static_cast<uLongf>(inflated.size());
    std::size_t const text = keyword.size() + 1;
    ASSERT_EQ(uncompress(inflated.data(), &size, ztxt.data() + text, static_cast<uLong>(ztxt.size() - text)),
              Z_OK);
    EXPECT_EQ(std::string(inflated.begin(), inflated.begin() + static_cast<std::ptrdiff_t>(size)), expected);
}

struct AspectCase {
    std::uint32_t x, y;
    bool kept;
};

TEST(WritePngWithMetadata, DropsOnlyAPixelAspectWithAZeroSide) {
    for (AspectCase const c : {AspectCase{0, 0, false}, AspectCase{0, 1, false}, AspectCase{2835, 0, false},
                               AspectCase{1, 1, true}, AspectCase{2835, 2835, true}}) {
        // The metadata is empty, so a useless pHYs has to go even when there is nothing to insert.
        std::vector<std::string> const types = TypesOf(ChunksOf(WrittenWith(Png({Aspect(c.x, c.y)}), {})));
        EXPECT_EQ(std::count(types.begin(), types.end(), "pHYs"), c.kept ? 1 : 0) << c.x << ":" << c.y;
    }
}

TEST(WritePngWithMetadata, WritesWhatIsNoPngAsItIs) {
    Bytes const whole = Png({});
    // IEND is 12 bytes long, so the cut takes its CRC and the last letter of its type. The output
    // must equal the input although metadata was given.
    Bytes const truncated(whole.begin(), whole.end() - 5);
    Bytes const jpeg = Jpeg({});
    HEIC::ImageMetadata const metadata{Bytes(10, 1), exifBlock, false, {}};
    EXPECT_EQ(WrittenWith(truncated, metadata), truncated);
    EXPECT_EQ(WrittenWith(jpeg, metadata), jpeg);
}

} // namespace
