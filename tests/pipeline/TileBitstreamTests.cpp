/*
 * Checks how HEVC units become one Annex B byte stream, first through AnnexBWriter alone and then
 * through ExtractTileBitstream on a small HEIF file built in memory. The writer takes parameter
 * sets as type and bytes, and sample data as length-prefixed units; it puts a start code before
 * each unit and hands the result over in Finish. The staging capacity belongs to the caller and is
 * passed by reference, so growth during one tile is still there for the next. Broken sample data
 * throws, while an item that lacks what decoding needs gives an empty optional.
 */
#include "HEIC/File.hpp"
#include "HEIFFixture.hpp"
#include "pipeline/TileBitstream.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using HEIC::AnnexBWriter;
using PipelineTests::Bytes;

// Sample data: each unit behind its 4-byte big-endian length.

Bytes Stream(AnnexBWriter& writer) {
    // The size passed to Finish does not show up in the bytes, so any values serve here. The bytes
    // are copied out because tile ends with this function.
    HEIC::TileBuffer const tile = writer.Finish(64, 32);
    return {tile.second.get(), tile.second.get() + tile.first.size};
}

// The start code depends on both type and position: types 32, 33 and 34 get four bytes wherever
// they stand, while type 39 gets four as the first unit and three as the last.
TEST(AnnexBWriterTests, ParameterSetsGetFourByteStartCodesOthersThree) {
    std::uint64_t capacity = HEIC::tileStagingStep;
    AnnexBWriter writer(capacity);
    writer.WriteParameterSet(39, {0x4E, 0x01}); // SEI first: four bytes, as the first thing written
    writer.WriteParameterSet(32, {0x40, 0x01});
    writer.WriteParameterSet(33, {}); // empty units are left out
    writer.WriteParameterSet(33, {0x42, 0x01});
    writer.WriteParameterSet(34, {0x44, 0x01});
    writer.WriteParameterSet(39, {0x4E, 0x02});
    EXPECT_EQ(Stream(writer),
              (Bytes{0, 0,    0,    1, 0x4E, 0x01, 0, 0,    0,    1, 0x40, 0x01, 0,    0,   0,
                     1, 0x42, 0x01, 0, 0,    0,    1, 0x44, 0x01, 0, 0,    1,    0x4E, 0x02}));
}

// The unit type is in bits 1 to 6 of the header's first byte: 0x26 >> 1 is 19, 0x02 >> 1 is 1 and
// 0x42 >> 1 is 33.
TEST(AnnexBWriterTests, SampleUnitsFollowTheHeaderByte) {
    std::uint64_t capacity = HEIC::tileStagingStep;
    AnnexBWriter writer(capacity);
    // A slice first (type 19) still gets four bytes; the next slice (type 1) three; a sequence parameter
    // set (type 33) inside the samples four; a unit of length 1 is its header alone.
    writer.WriteSampleData(
        PipelineTests::Samples({{0x26, 0x01, 0xAA}, {0x02, 0x01, 0xBB}, {0x42, 0x01}, {0x02}}));
    EXPECT_EQ(Stream(writer), (Bytes{0,    0, 0, 1, 0x26, 0x01, 0xAA, 0, 0, 1, 0x02, 0x01,
                                     0xBB, 0, 0, 0, 1,    0x42, 0x01, 0, 0, 1, 0x02}));
}

TEST(AnnexBWriterTests, AHeaderAtTheEndOfTheDataIsKeptAlone) {
    std::uint64_t capacity = HEIC::tileStagingStep;
    AnnexBWriter writer(capacity);
    // The length announces 5 bytes but one follows. That single header byte is written without an
    // error, unlike the cut-short unit of three bytes in the next test, which throws.
    writer.WriteSampleData({0, 0, 0, 5, 0x26});
    EXPECT_EQ(Stream(writer), (Bytes{0, 0, 0, 1, 0x26}));
}

// Two messages are told apart: a zero length, or a length at the very end of the data, is an
// invalid unit, while a length field or unit body that runs past the end is a failed read.
TEST(AnnexBWriterTests, BrokenLengthsFail) {
    struct Case {
        Bytes data;
        char const* message;
    } const cases[] = {
        {{0, 0, 0, 2, 0x26, 0x01, 0, 0, 0, 4}, "Invalid NAL unit"}, // a length with nothing after it
        {{0, 0, 0, 0, 0x26, 0x01}, "Invalid NAL unit"},             // a length of 0
        {{0, 0, 0, 9, 0x26, 0x01, 0x02}, "Invalid read - Not enough data available"}, // cut short
        {{0, 0, 5}, "Invalid read - Not enough data available"}, // a length field cut short
    };
    for (Case const& c : cases) {
        // Each case gets its own writer, so bytes written before a throw, such as the good first
        // unit of the first case, cannot reach the next one.
        std::uint64_t capacity = HEIC::tileStagingStep;
        AnnexBWriter writer(capacity);
        try {
            writer.WriteSampleData(c.data);
            ADD_FAILURE() << "expected " << c.message;
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(AnnexBWriterTests, ALargeTileGrowsTheBufferOnceAndTheCapacityCarriesOver) {
    std::uint64_t capacity = HEIC::tileStagingStep;
    // 300 * 1024 is 307200 bytes; with the four-byte start code the tile needs 307204, more than
    // the 262144 it starts with, and one doubling to 524288 is enough.
    Bytes unit(300 * 1024, 0x5A);
    unit[0] = 0x26;
    // The note goes to FFmpeg's log, which the program routes, not to the terminal.
    static std::vector<std::pair<int, std::string>> logged;
    // The vector is static because a lambda that captures nothing, as a plain callback pointer
    // requires, can still reach it. It therefore outlives the test and must be emptied for a
    // repeated run.
    logged.clear();
    av_log_set_callback([](void*, int level, char const* format, va_list arguments) {
        char line[256];
        std::vsnprintf(line, sizeof line, format, arguments);
        logged.emplace_back(level, line);
    });
    testing::internal::CaptureStdout();
    {
        AnnexBWriter writer(capacity);
        writer.WriteSampleData(PipelineTests::Samples({unit}));
        HEIC::TileBuffer const tile = writer.Finish(512, 512);
        // The four-byte start code takes the place of the four-byte length, so the size is that of
        // the unit plus 4.
        EXPECT_EQ(tile.first.size, 4 + unit.size());
        EXPECT_EQ(tile.second.get()[4 + unit.size() - 1], 0x5A);
    }
    // The callback is global to the process, so the default is put back before other tests log
    // anything.
    av_log_set_callback(av_log_default_callback);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(logged,
              (std::vector<std::pair<int, std::string>>{
                  {AV_LOG_INFO,
                   "Allocating more space for hevc. Better if that did not happen (307204 > 262144)\n"}}));
    EXPECT_EQ(capacity, 524288u);

    // The next tile of the picture fits at once.
    testing::internal::CaptureStdout();
    // This writer starts from the 524288 left in capacity by the first one, which already covers
    // the 307204 bytes needed.
    AnnexBWriter next(capacity);
    next.WriteSampleData(PipelineTests::Samples({unit}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AnnexBWriterTests, ParameterSetsLargerThanTheBufferStillFit) {
    std::uint64_t capacity = HEIC::tileStagingStep;
    AnnexBWriter writer(capacity);
    // The unit alone fills the starting capacity exactly, so its four-byte start code forces the
    // growth. The second set then adds 4 + 1 bytes, the 5 in the expected size.
    Bytes const large(HEIC::tileStagingStep, 0x11);
    writer.WriteParameterSet(32, large);
    writer.WriteParameterSet(33, {0x42});
    EXPECT_EQ(capacity, 2 * HEIC::tileStagingStep);
    EXPECT_EQ(Stream(writer).size(), 4 + large.size() + 5);
}

// Items: 1 complete; 2 without a decoder configuration; 3 without a size; 4 with too little data. Each
// item's data lies in idat.
PipelineTests::TemporaryFile MakeTileFile() {
    using namespace PipelineTests;
    Bytes const sample = PipelineTests::Samples({{0x26, 0x01, 0xAB, 0xCD}});
    // The order matters, since the map below refers to these by position, counted from 1: size,
    // decoder configuration, colour. In the colour box the third U16 is the matrix, 1 for BT.709,
    // and the top bit of 0x80 marks full range.
    Bytes const properties =
        Join({MakeISPE(64, 32),
              PipelineTests::MakeHVCC(
                  {{32, {0x40, 0x01}}, {33, {0x42, 0x01}}, {34, {0x44, 0x01}}, {39, {0x4E, 0x01}}}),
              MakeBox("colr", Join({{'n', 'c', 'l', 'x'}, U16(1), U16(1), U16(1), {0x80}}))});
    // After the entry count, each entry is an item number, a count and that many property
    // positions: item 1 has 1, 2 and 3, item 2 only the size, item 3 only the configuration, item
    // 4 both.
    Bytes const map = Join({U32(4), U16(1), {3, 1, 2, 3}, U16(2), {1, 1}, U16(3), {1, 2}, U16(4), {2, 1, 2}});
    std::uint32_t const length = static_cast<std::uint32_t>(sample.size());
    // The four items share the same 8 bytes of idat from offset 0. Item 4 takes just the first 4,
    // which are the length field with no unit behind it.
    Bytes const meta = MakeFullBox(
        "meta", 0, 0,
        Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "hvc1"}, {2, "hvc1"}, {3, "hvc1"}, {4, "hvc1"}}),
              MakeILOC({{1, 1, 0, {{0, length}}},
                        {2, 1, 0, {{0, length}}},
                        {3, 1, 0, {{0, length}}},
                        {4, 1, 0, {{0, 4}}}}),
              MakeBox("iprp", Join({MakeBox("ipco", properties), MakeFullBox("ipma", 0, 0, map)})),
              MakeBox("idat", sample)}));
    return TemporaryFile(Join({MakeFTYP("heic", {"mif1"}), meta}));
}

TEST(ExtractTileBitstreamTests, PutsParameterSetsBeforeTheSamples) {
    PipelineTests::TemporaryFile const fixture = MakeTileFile();
    HEIC::File const file{HEIC::Path(fixture.Path())};
    std::uint64_t capacity = HEIC::tileStagingStep;
    std::optional<HEIC::TileBuffer> const tile = HEIC::ExtractTileBitstream(file, 1, capacity);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->first.width, 64u);
    EXPECT_EQ(tile->first.height, 32u);
    EXPECT_EQ(tile->first.colourRange, HEIC::ColourRange::Full);
    EXPECT_EQ(tile->first.colourMatrix, HEIC::ColourMatrix::BT709);
    EXPECT_EQ(Bytes(tile->second.get(), tile->second.get() + tile->first.size),
              (Bytes{0, 0,    0,    1, 0x40, 0x01, 0,    0,    0, 1, 0x42, 0x01, 0,    0,    0,
                     1, 0x44, 0x01, 0, 0,    1,    0x4E, 0x01, 0, 0, 1,    0x26, 0x01, 0xAB, 0xCD}));
}

TEST(ExtractTileBitstreamTests, SkipsItemsThatCannotBeDecoded) {
    PipelineTests::TemporaryFile const fixture = MakeTileFile();
    HEIC::File const file{HEIC::Path(fixture.Path())};
    std::uint64_t capacity = HEIC::tileStagingStep;
    // Item 9 is not in the file at all; it gives an empty result like the incomplete ones, not an
    // exception.
    for (std::uint32_t id : {2u, 3u, 4u, 9u}) {
        EXPECT_FALSE(HEIC::ExtractTileBitstream(file, id, capacity)) << "item " << id;
    }
}

} // namespace
