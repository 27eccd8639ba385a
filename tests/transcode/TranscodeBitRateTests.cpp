#include "transcode/TranscodeState.hpp"

#include <gtest/gtest.h>

namespace {

struct BitRateCase {
    std::int64_t decoderBitRate;
    int encoderWidth, encoderHeight, decoderWidth, decoderHeight;
    std::int64_t expected;
};

class AreaProportionalBitRate : public testing::TestWithParam<BitRateCase> {};

TEST_P(AreaProportionalBitRate, KeepsTheBitsPerPixel) {
    BitRateCase const& c = GetParam();
    EXPECT_EQ(HEIC::AreaProportionalBitRate(c.decoderBitRate, c.encoderWidth, c.encoderHeight, c.decoderWidth,
                                            c.decoderHeight),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TranscodeBitRateTests, AreaProportionalBitRate,
    testing::Values(BitRateCase{10'000'000, 960, 540, 1920, 1080, 2'500'000},
                    BitRateCase{10'000'000, 1920, 1080, 1920, 1080, 10'000'000},
                    // A source that states no bit rate leaves the encoder's own rate control.
                    BitRateCase{0, 1344, 756, 1920, 1080, 0},
                    // Multiplied first, so a 4K source at 100 Mbit/s neither truncates nor overflows.
                    BitRateCase{100'000'000, 1920, 1080, 3840, 2160, 25'000'000},
                    BitRateCase{4'000'000, 96, 54, 0, 1080, AVERROR(EDOM)},
                    BitRateCase{4'000'000, 96, 54, 1920, 0, AVERROR(EDOM)}));

} // namespace
