#include "pipeline/TileNormalization.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using HEIC::NormalizeToYUV420P;
using HEIC::TileBuffer;

TileBuffer MakeTile(std::uint64_t width, std::uint64_t height, std::vector<unsigned char> const& bytes) {
    TileBuffer tile;
    tile.first.width = width;
    tile.first.height = height;
    tile.first.size = bytes.size();
    tile.second.reset(static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1)));
    std::memcpy(tile.second.get(), bytes.data(), bytes.size());
    return tile;
}

std::vector<unsigned char> LittleEndian(std::vector<unsigned> const& samples) {
    std::vector<unsigned char> bytes;
    for (unsigned sample : samples) {
        bytes.push_back(static_cast<unsigned char>(sample & 0xFF));
        bytes.push_back(static_cast<unsigned char>(sample >> 8));
    }
    return bytes;
}

std::vector<unsigned char> Result(TileBuffer const& tile) {
    return {tile.second.get(), tile.second.get() + tile.first.size};
}

TEST(NormalizeToYUV420PTests, TenBitYUV420RoundsEachSampleToEightBits) {
    // 2 x 2 luma, one sample per chroma plane.
    TileBuffer tile = MakeTile(2, 2, LittleEndian({0, 1, 2, 1023, 600, 1021}));
    NormalizeToYUV420P(AV_PIX_FMT_YUV420P10LE, tile);
    EXPECT_EQ(Result(tile), (std::vector<unsigned char>{0, 0, 1, 255, 150, 255}));
}

TEST(NormalizeToYUV420PTests, TenBitTileOf512x512Becomes393216Bytes) {
    std::vector<unsigned char> bytes(2 * (512 * 512 + 2 * 256 * 256), 0);
    TileBuffer tile = MakeTile(512, 512, bytes);
    NormalizeToYUV420P(AV_PIX_FMT_YUV420P10LE, tile);
    EXPECT_EQ(tile.first.size, 393216u);
}

TEST(NormalizeToYUV420PTests, EightBitYUV444AveragesChromaWithTheEdgeRepeated) {
    // 3 x 3: the third column and row pair with themselves.
    std::vector<unsigned char> luma = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<unsigned char> u = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<unsigned char> v = {255, 255, 255, 255, 255, 255, 255, 255, 254};
    std::vector<unsigned char> bytes = luma;
    bytes.insert(bytes.end(), u.begin(), u.end());
    bytes.insert(bytes.end(), v.begin(), v.end());
    TileBuffer tile = MakeTile(3, 3, bytes);
    NormalizeToYUV420P(AV_PIX_FMT_YUV444P, tile);
    std::vector<unsigned char> expected = luma;
    // U: (10+20+40+50+2)/4, (30+30+60+60+2)/4, (70+80+70+80+2)/4, (90*4+2)/4
    expected.insert(expected.end(), {30, 45, 75, 90});
    // V: every block of 255 stays 255; the last one, (254*4+2)/4, is 254.
    expected.insert(expected.end(), {255, 255, 255, 254});
    EXPECT_EQ(Result(tile), expected);
}

TEST(NormalizeToYUV420PTests, TenBitYUV444ScalesLumaAndAveragesChroma) {
    std::vector<unsigned> samples = {1023, 4, 5, 6};         // luma
    samples.insert(samples.end(), {1023, 1023, 1023, 1020}); // U: (4089+8)/16 = 256, clamped to 255
    samples.insert(samples.end(), {100, 101, 102, 103});     // V: (406+8)/16 = 25
    TileBuffer tile = MakeTile(2, 2, LittleEndian(samples));
    NormalizeToYUV420P(AV_PIX_FMT_YUV444P10LE, tile);
    EXPECT_EQ(Result(tile), (std::vector<unsigned char>{255, 1, 1, 2, 255, 25}));
}

TEST(NormalizeToYUV420PTests, OtherLayoutsAreLeftAlone) {
    TileBuffer tile = MakeTile(2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    NormalizeToYUV420P(AV_PIX_FMT_YUV422P, tile);
    EXPECT_EQ(Result(tile), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
}

struct FailureCase {
    char const* name;
    AVPixelFormat format;
    std::uint64_t width, height;
    std::size_t bytes;
    bool withData;
    char const* message;
};

class NormalizeToYUV420PFailureTests : public testing::TestWithParam<FailureCase> {};

TEST_P(NormalizeToYUV420PFailureTests, ReportsTheFault) {
    FailureCase const& c = GetParam();
    TileBuffer tile = MakeTile(c.width, c.height, std::vector<unsigned char>(c.bytes));
    if (!c.withData) {
        tile.second.reset();
    }
    try {
        NormalizeToYUV420P(c.format, tile);
        FAIL() << "expected an error";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NormalizeToYUV420PFailureTests,
    testing::Values(FailureCase{"NoData", AV_PIX_FMT_YUV444P, 2, 2, 12, false, "Tile has no data"},
                    FailureCase{"NoWidth", AV_PIX_FMT_YUV420P10LE, 0, 2, 12, true,
                                "Tile has invalid dimensions: 0x2"},
                    FailureCase{"Short444", AV_PIX_FMT_YUV444P, 4, 2, 23, true,
                                "Tile has insufficient data: 23 bytes, expected at least 24 bytes"},
                    FailureCase{"Short420Ten", AV_PIX_FMT_YUV420P10LE, 3, 3, 20, true,
                                "Tile has insufficient data: 20 bytes, expected at least 34 bytes"},
                    FailureCase{"Short444Ten", AV_PIX_FMT_YUV444P10LE, 2, 2, 23, true,
                                "Tile has insufficient data: 23 bytes, expected at least 24 bytes"}),
    [](testing::TestParamInfo<FailureCase> const& info) { return info.param.name; });

} // namespace
