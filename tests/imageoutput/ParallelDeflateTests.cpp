#include "ZlibStreams.hpp"
#include "imageoutput/ParallelDeflate.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs of a few values between counting bytes, so that deflate finds both matches and literals.
Bytes MixedBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 251 < 120 ? random() % 16 : i / 7);
    }
    return bytes;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    std::generate(bytes.begin(), bytes.end(), [&random] { return static_cast<std::uint8_t>(random()); });
    return bytes;
}

struct Deflated {
    Bytes stream;
    std::size_t pieces = 0;
};

// The bands deflated as one stream on up to threads threads, as the sink got it.
Deflated DeflateBands(std::vector<Bytes> const& bands, std::size_t threads, int level = 3,
                      int strategy = Z_FILTERED) {
    Deflated deflated;
    HEIC::ParallelDeflate deflate(level, strategy, threads, [&deflated](std::span<std::uint8_t const> piece) {
        deflated.stream.insert(deflated.stream.end(), piece.begin(), piece.end());
        ++deflated.pieces;
        return true;
    });
    for (std::size_t index = 0; index < bands.size(); ++index) {
        std::span<std::uint8_t> const target = deflate.NextBand(bands[index].size());
        std::copy(bands[index].begin(), bands[index].end(), target.begin());
        EXPECT_TRUE(deflate.AddBand(index + 1 == bands.size()));
    }
    return deflated;
}

Bytes Joined(std::vector<Bytes> const& bands) {
    Bytes joined;
    for (Bytes const& band : bands) {
        joined.insert(joined.end(), band.begin(), band.end());
    }
    return joined;
}

struct StreamCase {
    char const* name;
    std::vector<std::size_t> bandSizes;
    int level;
};

class ParallelDeflateTests : public testing::TestWithParam<StreamCase> {};

// Whatever the bands and the threads, the sink gets one zlib stream, a piece per band, that inflates whole
// (its Adler-32 checked) to the bands in order; the threads change none of its bytes. Bands of changing
// sizes show that a buffer kept from a longer band gives a shorter one none of its bytes.
TEST_P(ParallelDeflateTests, BandsMakeOneStreamOfThemInOrder) {
    StreamCase const& c = GetParam();
    std::vector<Bytes> bands;
    for (std::size_t const size : c.bandSizes) {
        bands.push_back(MixedBytes(size, static_cast<unsigned>(bands.size())));
    }
    Bytes const joined = Joined(bands);
    Deflated const alone = DeflateBands(bands, 1, c.level);
    Deflated const threaded = DeflateBands(bands, 8, c.level);
    EXPECT_EQ(alone.pieces, bands.size());
    EXPECT_EQ(threaded.stream, alone.stream);
    std::optional<Bytes> const inflated = ZlibStreams::InflateWhole(alone.stream, joined.size() + 1);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(*inflated, joined);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, ParallelDeflateTests,
    testing::Values(StreamCase{"OneBand", {300000}, 3},
                    StreamCase{"SeveralBands", {200000, 200000, 200000, 123}, 3},
                    StreamCase{"LastBandOfOneByte", {70000, 70000, 1}, 3},
                    StreamCase{"BandsShorterThanTheWindow", {1000, 5, 20000, 3000}, 3},
                    StreamCase{"ManyBandsOnFewThreads", std::vector<std::size_t>(40, 9000), 3},
                    StreamCase{"Stored", {100000, 100000}, 0}, StreamCase{"Best", {150000, 150000}, 9}),
    [](testing::TestParamInfo<StreamCase> const& info) { return info.param.name; });

// A band that repeats the one before costs next to nothing: its deflate was primed with the band before.
TEST(ParallelDeflateStream, ABandRefersBackToTheBandBefore) {
    Bytes const noise = RandomBytes(20000, 7);
    Deflated const deflated = DeflateBands({noise, noise}, 2);
    EXPECT_LT(deflated.stream.size(), noise.size() + noise.size() / 10);
    std::optional<Bytes> const inflated = ZlibStreams::InflateWhole(deflated.stream, 2 * noise.size() + 1);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(*inflated, Joined({noise, noise}));
}

// One band is the stream zlib itself makes at that level: the same header, deflate data and Adler-32.
TEST(ParallelDeflateStream, OneBandIsWhatZlibMakesOfIt) {
    Bytes const bytes = MixedBytes(100000, 3);
    for (int const level : {Z_DEFAULT_COMPRESSION, 0, 1, 3, 6, 9}) {
        Bytes expected(compressBound(static_cast<uLong>(bytes.size())));
        uLongf size = static_cast<uLongf>(expected.size());
        ASSERT_EQ(compress2(expected.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level),
                  Z_OK);
        expected.resize(size);
        EXPECT_EQ(DeflateBands({bytes}, 4, level, Z_DEFAULT_STRATEGY).stream, expected) << "level " << level;
    }
}

// Once the sink fails it gets nothing more, and the deflate says so.
TEST(ParallelDeflateStream, AFailedSinkGetsNothingMore) {
    for (std::size_t const threads : {1u, 8u}) {
        int calls = 0;
        HEIC::ParallelDeflate deflate(3, Z_FILTERED, threads,
                                      [&calls](std::span<std::uint8_t const>) { return ++calls < 2; });
        bool added = true;
        for (int band = 0; band < 6; ++band) {
            std::span<std::uint8_t> const target = deflate.NextBand(50000);
            std::fill(target.begin(), target.end(), static_cast<std::uint8_t>(band));
            added = deflate.AddBand(band == 5);
        }
        EXPECT_FALSE(added);
        EXPECT_EQ(calls, 2) << threads << " threads";
    }
}

// A zlib failure, on whichever thread it happens, is raised on the calling one.
TEST(ParallelDeflateStream, AZlibFailureIsRaised) {
    for (std::size_t const threads : {1u, 8u}) {
        HEIC::ParallelDeflate deflate(42, Z_FILTERED, threads,
                                      [](std::span<std::uint8_t const>) { return true; });
        auto const addBands = [&deflate] {
            for (int band = 0; band < 4; ++band) {
                deflate.NextBand(1000);
                deflate.AddBand(band == 3);
            }
        };
        EXPECT_THROW(addBands(), std::runtime_error) << threads << " threads";
    }
}

} // namespace
