// A JPEG coded in bands on several threads, and given its Huffman tables in them, decodes to exactly the
// pixels libjpeg gives the picture coded whole on one thread, at sizes that do and do not fill whole MCUs,
// and is the same file however many threads coded it.

#include "JpegTablesOracle.hpp"
#include "NoisyFrames.hpp"
#include "common/CoreBudget.hpp"
#include "common/FreeCoreLoop.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/JpegHuffmanTables.hpp"
#include "imageoutput/JpegRestartBands.hpp"
#include "imageoutput/JpegSymbolCounts.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t restartIntervalMarker = 0xDD;

// A smooth gradient with sparse sharp specks, so that blocks have long zero runs, end early or not at all.
struct Picture {
    int width, height;
    Bytes luma, chroma;
};

Picture MakePicture(int width, int height) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> speck(0, 40);
    Picture picture{width, height, Bytes(static_cast<std::size_t>(width * height)),
                    Bytes(static_cast<std::size_t>(((width + 1) / 2) * ((height + 1) / 2)))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int const value = (x * 3 + y * 2) % 256;
            int const mark = speck(random);
            picture.luma[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(mark == 0 ? 255 - value : value);
        }
    }
    std::generate(picture.chroma.begin(), picture.chroma.end(),
                  [&] { return static_cast<std::uint8_t>(96 + speck(random)); });
    return picture;
}

Bytes Encode(Picture const& picture, int quality) {
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::jpeg;
    params.imageQuality = quality;
    HEIC::EncoderSettings const settings = *HEIC::ImageEncoderSettings(params);
    int const chromaStride = (picture.width + 1) / 2;
    HEIC::PacketPointer const packet =
        HEIC::EncodePicture(settings.encoderName, settings.quality, picture.width, picture.height,
                            picture.luma.data(), picture.chroma.data(), picture.chroma.data(), picture.width,
                            chromaStride, -1, -1, 0, 0, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, nullptr);
    EXPECT_TRUE(packet);
    return packet ? Bytes(packet->data, packet->data + packet->size) : Bytes{};
}

// With every core lent out, the calling thread has none to borrow and codes every band itself.
template <typename Work> auto OnOneThread(Work const& work) {
    HEIC::CoreBudget::Loan const allCores(std::numeric_limits<std::size_t>::max());
    return work();
}

bool HasRestartInterval(Bytes const& jpeg) {
    for (std::size_t position = 2; position + 4 <= jpeg.size() && jpeg[position] == 0xFF;) {
        if (jpeg[position + 1] == restartIntervalMarker) {
            return true;
        }
        if (jpeg[position + 1] == 0xDA) {
            return false;
        }
        position += 2 + (std::size_t{jpeg[position + 2]} << 8 | jpeg[position + 3]);
    }
    return false;
}

void ExpectSamePixels(Bytes const& expected, Bytes const& actual, Picture const& picture) {
    HEIC::FramePointer const before = NoisyFrames::DecodeBytes(expected, AV_CODEC_ID_MJPEG);
    HEIC::FramePointer const after = NoisyFrames::DecodeBytes(actual, AV_CODEC_ID_MJPEG);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->width, picture.width);
    ASSERT_EQ(after->height, picture.height);
    for (int plane = 0; plane < 3; ++plane) {
        int const rows = plane == 0 ? picture.height : (picture.height + 1) / 2;
        int const columns = plane == 0 ? picture.width : (picture.width + 1) / 2;
        for (int row = 0; row < rows; ++row) {
            std::uint8_t const* want = before->data[plane] + row * before->linesize[plane];
            std::uint8_t const* got = after->data[plane] + row * after->linesize[plane];
            ASSERT_TRUE(std::equal(got, got + columns, want)) << "plane " << plane << " row " << row;
        }
    }
}

// The quality fixes the tables whatever a band holds, so pictures of every quality are coded in bands.
struct BandCase {
    char const* name;
    int width, height, quality;
    bool banded;
};

class JpegBandCoding : public testing::TestWithParam<BandCase> {};

TEST_P(JpegBandCoding, DecodesToThePixelsOfTheWholePicture) {
    BandCase const& test = GetParam();
    Picture const picture = MakePicture(test.width, test.height);
    int const chromaStride = (picture.width + 1) / 2;
    Bytes const whole = JpegTablesOracle::LibjpegEncode({picture.width, picture.height, picture.luma.data(),
                                                         picture.chroma.data(), picture.chroma.data(),
                                                         picture.width, chromaStride},
                                                        test.quality);
    Bytes const banded = Encode(picture, test.quality);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(HasRestartInterval(whole));
    ASSERT_EQ(HasRestartInterval(banded), test.banded) << "rows of blocks: " << (test.height + 15) / 16;
    ExpectSamePixels(whole, banded, picture);

    std::optional<Bytes> const optimized = HEIC::WithOptimalHuffmanTables(banded);
    ASSERT_TRUE(optimized);
    EXPECT_LT(optimized->size(), banded.size());
    EXPECT_EQ(HasRestartInterval(*optimized), test.banded);
    ExpectSamePixels(whole, *optimized, picture);
}

// The bands are cut by the picture's size alone: with no core to borrow the same bands are coded one after
// the other, so that a picture converted on a busy machine is the same file as on an idle one.
TEST_P(JpegBandCoding, GivesTheSameBytesWhateverCoresAreFree) {
    if (HEIC::CoreBudget::UsableThreads() < 2) {
        GTEST_SKIP() << "one processor thread: every picture is coded on one";
    }
    Picture const picture = MakePicture(GetParam().width, GetParam().height);
    Bytes const onOne = OnOneThread([&] { return Encode(picture, GetParam().quality); });
    Bytes const onSeveral = Encode(picture, GetParam().quality);
    EXPECT_EQ(onOne, onSeveral);
    std::optional<Bytes> const optimizedOnOne =
        OnOneThread([&] { return HEIC::WithOptimalHuffmanTables(onOne); });
    std::optional<Bytes> const optimizedOnSeveral = HEIC::WithOptimalHuffmanTables(onOne);
    ASSERT_TRUE(optimizedOnOne && optimizedOnSeveral);
    EXPECT_EQ(*optimizedOnOne, *optimizedOnSeveral);
}

TEST_P(JpegBandCoding, CutsAndJoinsBackToTheSameBytes) {
    Picture const picture = MakePicture(GetParam().width, GetParam().height);
    Bytes const banded = Encode(picture, GetParam().quality);
    std::optional<HEIC::JpegRestartBands> const cut = HEIC::CutAtRestartMarkers(banded);
    ASSERT_EQ(cut.has_value(), HasRestartInterval(banded));
    if (cut) {
        EXPECT_GT(cut->bands.size(), 1u);
        EXPECT_EQ(cut->height, picture.height);
        EXPECT_EQ(HEIC::JoinAtRestartMarkers(*cut), banded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JpegBandCoding, JpegBandCoding,
    testing::Values(BandCase{"WholeMcus", 256, 320, 90, true}, BandCase{"OddSides", 333, 251, 90, true},
                    BandCase{"NarrowerThanAnMcu", 9, 400, 90, true},
                    BandCase{"OneRowOfBlocksLeftOver", 100, 136, 90, true},
                    BandCase{"TooFewRowsForTwoBands", 640, 100, 90, false},
                    BandCase{"MiddleQualityCodedInBands", 256, 320, 70, true},
                    BandCase{"FinestQuantizer", 333, 251, 100, true},
                    BandCase{"LowQualityCodedInBands", 256, 320, 60, true},
                    BandCase{"LowestQualityCodedInBands", 333, 251, 1, true},
                    BandCase{"LargerThanTheIPhonesTwelveMegapixels", 4112, 3072, 90, true}),
    [](testing::TestParamInfo<BandCase> const& info) { return info.param.name; });

// Counts of a Fibonacci series over this many symbols.
HEIC::JpegSymbolCounts::Counts FibonacciCounts(int symbols) {
    HEIC::JpegSymbolCounts::Counts counts{};
    long previous = 1, current = 1;
    for (int symbol = 0; symbol < symbols; ++symbol) {
        counts[static_cast<std::size_t>(symbol)] = current;
        long const next = previous + current;
        previous = current;
        current = next;
    }
    return counts;
}

// Counts of a Fibonacci series make Huffman codes far longer than 16 bits: the table keeps every symbol,
// no code longer than 16 bits and none of all ones (the code space is never full). Beyond the 32 bits
// libjpeg's limiting starts from, no table is made.
TEST(JpegSymbolCounts, TablesOfSkewedCountsAreLimitedTo16Bits) {
    JHUFF_TBL table{};
    EXPECT_FALSE(HEIC::MakeOptimalTable(FibonacciCounts(40), table));
    ASSERT_TRUE(HEIC::MakeOptimalTable(FibonacciCounts(30), table));
    EXPECT_EQ(table.bits[0], 0);
    int codes = 0;
    double space = 0;
    for (int length = 1; length <= 16; ++length) {
        codes += table.bits[length];
        space += table.bits[length] / static_cast<double>(1 << length);
    }
    EXPECT_EQ(codes, 30);
    EXPECT_LT(space, 1.0);
    std::vector<int> symbols(table.huffval, table.huffval + codes);
    std::sort(symbols.begin(), symbols.end());
    for (int symbol = 0; symbol < 30; ++symbol) {
        EXPECT_EQ(symbols[static_cast<std::size_t>(symbol)], symbol);
    }
    // The most frequent symbol gets the shortest code.
    EXPECT_EQ(table.huffval[0], 29);
}

TEST(FreeCoreLoop, RunsEveryTaskOnceAndRethrowsTheLowestFailure) {
    HEIC::FreeCoreLoop const cores(8);
    std::vector<std::atomic<int>> runs(200);
    cores.Run(runs.size(), [&](std::size_t index) { ++runs[index]; });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](std::atomic<int> const& n) { return n == 1; }));
    EXPECT_THROW(cores.Run(runs.size(),
                           [](std::size_t index) {
                               if (index == 0) {
                                   throw std::runtime_error("first");
                               }
                           }),
                 std::runtime_error);
}

} // namespace
