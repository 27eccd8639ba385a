/*
 * Checks that a picture written to PNG band by band holds the same rows as one converted in a
 * single piece, and that the chunks around the pixels are well formed. A test makes a noisy YUV
 * picture, gives the writer a sink that gathers the bytes in memory, then decodes the file, splits
 * it into chunks, or does both. The expected rows come from the same conversion class run with one
 * band as high as the picture, so a difference points at the banding or the PNG encoding rather
 * than at the colour conversion. The last tests turn to a sink that fails and to layouts that must
 * be refused.
 */
#include "NoisyFrames.hpp"
#include "ZlibStreams.hpp"
#include "exif/PngChunks.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "imageoutput/AlphaComposition.hpp"
#include "imageoutput/PngBandWriter.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using HEIC::FramePointer;

FramePointer MakePicture(int width, int height, bool alpha, AVColorRange range) {
    return NoisyFrames::MakeNoisyFrame(alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P, width, height,
                                       range);
}

// The alpha plane of a YUVA420P picture.
HEIC::AlphaSamples AlphaOf(AVFrame const& picture) {
    // Borrows the fourth plane, so the picture must outlive the result. A YUV420P picture has a
    // null pointer there, which lets the same call serve pictures without alpha.
    return {picture.data[3], picture.linesize[3]};
}

Bytes WriteToMemory(AVFrame const& picture, bool premultiplied, HEIC::PngLayout const& layout,
                    HEIC::ImageMetadata const& metadata = {}) {
    Bytes bytes;
    bool const written = HEIC::WritePngInBands(picture, AlphaOf(picture), premultiplied, layout, metadata,
                                               [&bytes](std::span<std::uint8_t const> part) {
                                                   // Parts are appended in the order they arrive, and
                                                   // copied, so nothing here depends on the span once
                                                   // the call returns.
                                                   bytes.insert(bytes.end(), part.begin(), part.end());
                                                   return true;
                                               });
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // The bytes gathered so far are still returned after a failure.
    EXPECT_TRUE(written);
    return bytes;
}

FramePointer DecodePng(Bytes const& png) {
    return NoisyFrames::DecodeBytes(png, AV_CODEC_ID_PNG);
}

// What the stored pixels are when the whole picture is converted as one band: a palette picture's bytes are
// its BGR8 pixels.
FramePointer WholeFrameReference(AVFrame const& picture, bool premultiplied, HEIC::PngLayout const& layout) {
    // PAL8 and BGR8 both hold one byte per pixel, so the index rows of a decoded palette picture
    // can be compared directly with BGR8 rows.
    AVPixelFormat const format = layout.pixelFormat == AV_PIX_FMT_PAL8 ? AV_PIX_FMT_BGR8 : layout.pixelFormat;
    HEIC::PictureConversion conversion(picture, AlphaOf(picture), layout.width, layout.height, format);
    FramePointer whole;
    // With a band height equal to the picture's height, the one band handed over is the whole
    // picture. If there were several, only the last would be kept.
    conversion.ConvertInBands(layout.height, premultiplied, [&whole](AVFrame& band, int) {
        // The clone holds its own reference to the band's pixels, so the result outlives the
        // conversion, which ends with this function. A failed clone is null, which the tests
        // assert against.
        whole.reset(av_frame_clone(&band));
        return true;
    });
    return whole;
}

// The decoded rows are those of the reference, byte for byte.
void ExpectSameRows(AVFrame const& decoded, AVFrame const& reference, HEIC::PngLayout const& layout) {
    // Only the bytes that hold pixels are compared, since linesize may add padding that differs
    // between the two frames: 37 RGB24 pixels make 111 bytes.
    int const rowBytes = av_image_get_linesize(layout.pixelFormat, layout.width, 0);
    for (int row = 0; row < layout.height; ++row) {
        std::uint8_t const* actual = decoded.data[0] + row * decoded.linesize[0];
        std::uint8_t const* expected = reference.data[0] + row * reference.linesize[0];
        // Stops at the first row that differs instead of reporting each one. The ASSERT leaves
        // this helper only, and the calling test goes on.
        ASSERT_TRUE(std::equal(actual, actual + rowBytes, expected)) << "row " << row;
    }
}

struct BandCase {
    char const* name;
    int width, height;
    bool alpha, premultiplied;
    AVColorRange range;
    // The format of the PNG's pixels; the source is YUV420P or YUVA420P whatever this says.
    AVPixelFormat stored;
    // Differs from width and height in the cases that scale.
    int outputWidth, outputHeight;
};

class PngBandWriterTests : public testing::TestWithParam<BandCase> {};

// The rows of the file are those of a whole-frame conversion, at every band edge: pictures one row short of,
// just over and well past a band, odd sizes, scaled ones, palette pictures, alpha.
TEST_P(PngBandWriterTests, RowsEqualAWholeFrameConversion) {
    BandCase const& c = GetParam();
    FramePointer const picture = MakePicture(c.width, c.height, c.alpha, c.range);
    HEIC::PngLayout const layout{c.stored, 3, c.outputWidth, c.outputHeight};
    FramePointer const decoded = DecodePng(WriteToMemory(*picture, c.premultiplied, layout));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, c.stored);
    // The sizes must be asserted before the rows are compared, because ExpectSameRows walks the
    // layout's rows and would read past the end of a smaller frame.
    ASSERT_EQ(decoded->width, c.outputWidth);
    ASSERT_EQ(decoded->height, c.outputHeight);
    FramePointer const reference = WholeFrameReference(*picture, c.premultiplied, layout);
    ASSERT_TRUE(reference);
    ExpectSameRows(*decoded, *reference, layout);
}

// The scaled cases about halve the picture, and odd sizes keep the ratio from being exactly two:
// 201 rows become 101, and 99 columns become 49.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngBandWriterTests,
    testing::Values(
        BandCase{"OneBand", 40, 30, false, false, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24, 40, 30},
        BandCase{"ExactlyTwoBands", 48, 64, false, false, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24, 48, 64},
        BandCase{"OneRowPastABand", 33, 33, false, false, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGB24, 33, 33},
        BandCase{"OddAcrossBands", 37, 97, false, false, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGB24, 37, 97},
        BandCase{"ScaledAcrossBands", 150, 201, false, false, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGB24, 75, 101},
        BandCase{"Palette", 45, 71, false, false, AVCOL_RANGE_JPEG, AV_PIX_FMT_PAL8, 45, 71},
        BandCase{"ScaledPalette", 120, 130, false, false, AVCOL_RANGE_MPEG, AV_PIX_FMT_PAL8, 60, 65},
        BandCase{"Alpha", 41, 67, true, false, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGBA, 41, 67},
        BandCase{"PremultipliedAlpha", 64, 66, true, true, AVCOL_RANGE_JPEG, AV_PIX_FMT_RGBA, 64, 66},
        BandCase{"ScaledPremultipliedAlpha", 99, 140, true, true, AVCOL_RANGE_MPEG, AV_PIX_FMT_RGBA, 49, 70}),
    [](testing::TestParamInfo<BandCase> const& info) { return info.param.name; });

struct Chunk {
    std::string type;
    // The whole chunk as it stands in the file: four bytes of length, four of type, the data and
    // four of CRC. The data therefore runs from offset 8 to 4 before the end.
    Bytes bytes;
};

std::vector<Chunk> ChunksOf(Bytes const& png) {
    std::vector<Chunk> chunks;
    // Starts after the 8-byte PNG signature. 12 is the size of a chunk without data, so the walk
    // ends when not even that much is left.
    for (std::size_t position = 8; position + 12 <= png.size();) {
        // The length is big-endian and counts the data alone. IHDR has 13 bytes of data, so it
        // takes 25 in all and the next chunk starts at 8 + 25 = 33.
        std::size_t const length = std::size_t{png[position]} << 24 | std::size_t{png[position + 1]} << 16 |
                                   std::size_t{png[position + 2]} << 8 | png[position + 3];
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(position) + 4,
                                      png.begin() + static_cast<std::ptrdiff_t>(position) + 8),
                          Bytes(png.begin() + static_cast<std::ptrdiff_t>(position),
                                png.begin() + static_cast<std::ptrdiff_t>(position + 12 + length))});
        position += 12 + length;
    }
    return chunks;
}

bool CrcHolds(Chunk const& chunk) {
    std::size_t const dataEnd = chunk.bytes.size() - 4;
    // The CRC covers the type and the data but not the length, hence the start at 4. For an empty
    // IEND of 12 bytes, dataEnd is 8 and the four type bytes are summed.
    uLong const crc = crc32(0, chunk.bytes.data() + 4, static_cast<uInt>(dataEnd - 4));
    return (std::uint32_t{chunk.bytes[dataEnd]} << 24 | std::uint32_t{chunk.bytes[dataEnd + 1]} << 16 |
            std::uint32_t{chunk.bytes[dataEnd + 2]} << 8 | chunk.bytes[dataEnd + 3]) == crc;
}

// Pictures a number of whole bands high and some rows more.
struct StreamShape {
    char const* name;
    int width;
    // Counted in bands rather than rows, because the rows in a band are asked of the writer for
    // each layout.
    int wholeBands, extraRows;
};

class PngBandStreamTests : public testing::TestWithParam<std::tuple<AVPixelFormat, StreamShape>> {};

// Every stored format, in one band, several, with a last band of one row and with rows longer than deflate's
// window: each band is an IDAT chunk, every chunk's CRC holds, the chunks hold one zlib stream that inflates
// whole (its Adler-32 checked) to a filtered row per row of the picture, and the file decodes to the rows of
// a whole-frame conversion.
TEST_P(PngBandStreamTests, BandsJoinIntoOneStreamOfTheWholeFrame) {
    auto const& [stored, shape] = GetParam();
    // The height of 1 only fills the field until the rows of a band are known; the real height is
    // set below.
    HEIC::PngLayout layout{stored, 3, shape.width, 1};
    int const bandRows = HEIC::PngBandRows(layout);
    layout.height = shape.wholeBands * bandRows + shape.extraRows;
    bool const alpha = stored == AV_PIX_FMT_RGBA || stored == AV_PIX_FMT_RGBA64BE;
    FramePointer const picture = MakePicture(layout.width, layout.height, alpha, AVCOL_RANGE_JPEG);
    Bytes const png = WriteToMemory(*picture, false, layout);
    Bytes stream;
    int idats = 0;
    for (Chunk const& chunk : ChunksOf(png)) {
        EXPECT_TRUE(CrcHolds(chunk)) << chunk.type;
        if (chunk.type == "IDAT") {
            // Drops the length and type in front and the CRC behind. The zlib stream runs on from
            // one IDAT to the next, so only the joined data can be inflated.
            stream.insert(stream.end(), chunk.bytes.begin() + 8, chunk.bytes.end() - 4);
            ++idats;
        }
    }
    // Rounds up, so a last band that is not full still counts. If a band had 32 rows, 103 rows
    // would need (103 + 31) / 32 = 4 chunks.
    EXPECT_EQ(idats, (layout.height + bandRows - 1) / bandRows);
    // Each row is preceded by one filter-type byte: 64 RGB24 pixels give 192 + 1 = 193 bytes.
    std::size_t const filteredBytes =
        static_cast<std::size_t>(layout.height) * (av_image_get_linesize(stored, layout.width, 0) + 1);
    // The spare byte of capacity lets a stream that is one byte too long inflate, so that the size
    // check below reports it.
    std::optional<Bytes> const filtered = ZlibStreams::InflateWhole(stream, filteredBytes + 1);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->size(), filteredBytes);
    FramePointer const decoded = DecodePng(png);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->height, layout.height);
    FramePointer const reference = WholeFrameReference(*picture, false, layout);
    ASSERT_TRUE(reference);
    ExpectSameRows(*decoded, *reference, layout);
}

// Deflate's window is 32768 bytes, so 33000 pixels exceed it even in the formats with one byte per
// pixel.
INSTANTIATE_TEST_SUITE_P(
    StoredFormats, PngBandStreamTests,
    testing::Combine(testing::Values(AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA, AV_PIX_FMT_GRAY8, AV_PIX_FMT_RGB48BE,
                                     AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_GRAY16BE, AV_PIX_FMT_PAL8),
                     testing::Values(StreamShape{"OneBand", 64, 0, 40}, StreamShape{"SeveralBands", 64, 3, 7},
                                     StreamShape{"LastBandOfOneRow", 48, 2, 1},
                                     StreamShape{"RowsLongerThanTheWindow", 33000, 2, 1})),
    [](testing::TestParamInfo<std::tuple<AVPixelFormat, StreamShape>> const& info) {
        // Joins the two names without a separator, as in rgb24OneBand.
        return std::string(av_get_pix_fmt_name(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

HEIC::ImageMetadata SomeMetadata() {
    HEIC::ImageMetadata metadata;
    metadata.iccProfile = Bytes(600, 7);
    // The Exif prefix, then a big-endian TIFF header whose first directory, at offset 8, has no
    // entries.
    metadata.exifBlock = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    std::string const xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    metadata.xmpPacket = Bytes(xmp.begin(), xmp.end());
    return metadata;
}

// The metadata's chunks come right after IHDR, exactly as the chunk assembly makes them, before a palette
// and the pixels; the writer adds no colour or aspect chunk of its own.
TEST(PngBandWriterChunks, MetadataFollowsTheHeaderAsAssembled) {
    FramePointer const picture = MakePicture(20, 40, false, AVCOL_RANGE_JPEG);
    HEIC::ImageMetadata const metadata = SomeMetadata();
    std::vector<Bytes> const assembled = HEIC::AssemblePngAncillaryChunks(metadata);
    // Fixes the count first, so the loop over the assembled chunks cannot pass by having nothing
    // to compare.
    ASSERT_EQ(assembled.size(), 3u);
    for (AVPixelFormat const stored : {AV_PIX_FMT_RGB24, AV_PIX_FMT_PAL8}) {
        std::vector<Chunk> const chunks =
            ChunksOf(WriteToMemory(*picture, false, {stored, 3, 20, 40}, metadata));
        // IHDR, three metadata chunks, at least one IDAT and IEND make six. The indexing below
        // relies on them being there.
        ASSERT_GE(chunks.size(), 6u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        for (std::size_t index = 0; index < assembled.size(); ++index) {
            EXPECT_EQ(chunks[index + 1].bytes, assembled[index]) << "chunk " << index + 1;
        }
        std::size_t next = 1 + assembled.size();
        if (stored == AV_PIX_FMT_PAL8) {
            EXPECT_EQ(chunks[next++].type, "PLTE");
        }
        // Stops before the last chunk, which must be IEND.
        for (; next + 1 < chunks.size(); ++next) {
            EXPECT_EQ(chunks[next].type, "IDAT");
        }
        EXPECT_EQ(chunks.back().type, "IEND");
    }
}

// A palette picture's palette gives each byte its BGR8 colour.
TEST(PngBandWriterChunks, PaletteIsTheBgr8Colours) {
    FramePointer const picture = MakePicture(16, 16, false, AVCOL_RANGE_JPEG);
    FramePointer const decoded = DecodePng(WriteToMemory(*picture, false, {AV_PIX_FMT_PAL8, 3, 16, 16}));
    ASSERT_TRUE(decoded);
    // FFmpeg keeps a PAL8 frame's palette in the second plane, as 256 native-endian words of
    // alpha, red, green and blue.
    auto const* palette = reinterpret_cast<std::uint32_t const*>(decoded->data[1]);
    struct Entry {
        unsigned value;
        std::uint32_t colour;
    };
    // BGR8 packs two bits of blue, three of green and three of red, from the top. 0x49 is 01 001
    // 001: blue is 255 / 3 = 85 (0x55), and green and red are 255 / 7, about 36 (0x24).
    for (Entry const entry : {Entry{0x00, 0xFF000000u}, Entry{0x07, 0xFFFF0000u}, Entry{0x38, 0xFF00FF00u},
                              Entry{0xC0, 0xFF0000FFu}, Entry{0xFF, 0xFFFFFFFFu}, Entry{0x49, 0xFF242455u}}) {
        EXPECT_EQ(palette[entry.value], entry.colour) << std::hex << entry.value;
    }
}

// Once the sink fails, nothing more is handed to it and the writer says so; what was written stays a
// failure for the caller to clean up.
TEST(PngBandWriterChunks, AFailingSinkStopsTheWriting) {
    FramePointer const picture = MakePicture(300, 400, false, AVCOL_RANGE_JPEG);
    std::size_t accepted = 0;
    int callsAfterFailure = 0;
    bool failed = false;
    auto const sink = [&](std::span<std::uint8_t const> bytes) {
        if (failed) {
            ++callsAfterFailure;
            return false;
        }
        accepted += bytes.size();
        // The call that passes 20000 bytes is the one that fails, so the failure falls in the
        // middle of the writing.
        failed = accepted > 20000;
        return !failed;
    };
    EXPECT_FALSE(HEIC::WritePngInBands(*picture, {}, false, {AV_PIX_FMT_RGB24, 3, 300, 400}, {}, sink));
    // Without this the test could pass on a file too small to make the sink fail.
    EXPECT_TRUE(failed);
    EXPECT_EQ(callsAfterFailure, 0);
}

TEST(PngBandWriterChunks, RefusesALayoutPngDoesNotStore) {
    FramePointer const picture = MakePicture(16, 16, false, AVCOL_RANGE_JPEG);
    // Accepts everything, so the exceptions below can only come from the layout.
    auto const sink = [](std::span<std::uint8_t const>) { return true; };
    EXPECT_FALSE(HEIC::PngStores(AV_PIX_FMT_YUV420P));
    EXPECT_THROW(HEIC::WritePngInBands(*picture, {}, false, {AV_PIX_FMT_YUV420P, 3, 16, 16}, {}, sink),
                 std::runtime_error);
    // The format is one PNG stores; the width of zero is what must be refused.
    EXPECT_THROW(HEIC::WritePngInBands(*picture, {}, false, {AV_PIX_FMT_RGB24, 3, 0, 16}, {}, sink),
                 std::runtime_error);
}

} // namespace
