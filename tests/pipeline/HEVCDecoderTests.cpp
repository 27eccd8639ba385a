/*
 * Checks the HEVC decoder on streams encoded during the test from pictures whose samples can be
 * computed again. The layout tests compare decoded samples with that formula exactly, which works
 * because EncodeSyntheticPicture codes losslessly; the RGB test allows for conversion rounding.
 * Further tests cover refused output, undecodable data, the process log level and the overload
 * that hands tiles to a consumer. The last one checks that a tile does not depend on the tile
 * decoded before it. Tests that need an encoded stream are skipped when the encoder cannot make
 * it.
 */
#include "HEIC/HEVCDecoder.hpp"
#include "HEVCTestStreams.hpp"
#include "common/CoreBudget.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "pipeline/TileNormalization.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HEIC::HEVCDecoder;
using HEIC::TileBuffer;
using PipelineTests::SyntheticPicture;
using PipelineTests::SyntheticSample;

// The name becomes part of the test's name, so it must be unique within the suite and made of
// letters, digits or underscores.
struct LayoutCase {
    char const* name;
    SyntheticPicture picture;
};

// The sample a tile holds: the coded one, since the pictures are coded losslessly; a greyscale picture's
// chroma is neutral 4:2:0 at its depth.
unsigned Expected(SyntheticPicture const& picture, int plane, int x, int y) {
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(picture.format);
    // The stream has no chroma for such a picture, so the value is half the sample range: 128 at 8
    // bits, 512 at 10 bits.
    if (plane > 0 && descriptor->nb_components == 1) {
        return 1u << (descriptor->comp[0].depth - 1);
    }
    return SyntheticSample(picture, plane, x, y);
}

class HEVCDecoderLayoutTests : public testing::TestWithParam<LayoutCase> {};

// Every layout the HEVC decoder produces is kept as it is: its depth (both bytes of deeper samples), its
// subsampling and every sample, with the colour range and matrix of the stream.
TEST_P(HEVCDecoderLayoutTests, KeepsTheDecodedSamples) {
    LayoutCase const& c = GetParam();
    std::optional<TileBuffer> stream = PipelineTests::EncodeSyntheticPicture(c.picture);
    if (!stream) {
        GTEST_SKIP() << "libx265 cannot encode " << av_get_pix_fmt_name(c.picture.format);
    }
    std::vector<TileBuffer> in;
    in.push_back(std::move(*stream));
    std::vector<TileBuffer> out;
    HEVCDecoder decoder;
    decoder.Decode(in, out);
    // Stops the test here if the count is wrong, since out[0] is read next.
    ASSERT_EQ(out.size(), 1u);
    HEIC::ImageInfo const& info = out[0].first;
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(c.picture.format);
    bool const grey = descriptor->nb_components == 1;
    ASSERT_EQ(info.width, static_cast<uint64_t>(c.picture.width));
    ASSERT_EQ(info.height, static_cast<uint64_t>(c.picture.height));
    EXPECT_EQ(info.bitDepth, descriptor->comp[0].depth);
    // FFmpeg describes grey formats with no chroma shift, but the tile carries neutral 4:2:0
    // planes, so a shift of 1 is expected in both directions.
    EXPECT_EQ(info.chromaShiftX, grey ? 1 : descriptor->log2_chroma_w);
    EXPECT_EQ(info.chromaShiftY, grey ? 1 : descriptor->log2_chroma_h);
    EXPECT_EQ(info.monochrome, grey);
    // The loops below take their bounds from this info, so a size that disagrees with the layout
    // ends the test before any sample is read.
    ASSERT_EQ(info.size, HEIC::PackedSize(info));
    EXPECT_EQ(info.colourRange, HEIC::FromFFmpeg(c.picture.range));
    EXPECT_EQ(info.colourMatrix, HEIC::FromFFmpeg(c.picture.matrix));
    HEIC::TileView const view = HEIC::ViewOf(out[0]);
    unsigned const bytes = HEIC::SampleBytes(info);
    int mismatches = 0;
    for (int plane = 0; plane < 3; ++plane) {
        for (std::uint64_t y = 0; y < HEIC::PlaneHeight(info, plane); ++y) {
            for (std::uint64_t x = 0; x < HEIC::PlaneWidth(info, plane); ++x) {
                unsigned char const* at = view.planes[plane] + y * view.strides[plane] + x * bytes;
                // Deeper samples are stored low byte first: the bytes 0x34 0x02 make 0x234, which
                // is 564.
                unsigned const actual = bytes == 1 ? at[0] : at[0] | at[1] << 8;
                unsigned const expected =
                    Expected(c.picture, plane, static_cast<int>(x), static_cast<int>(y));
                if (actual != expected) {
                    ADD_FAILURE() << "plane " << plane << " (" << x << ", " << y << "): " << actual
                                  << " instead of " << expected;
                    // Gives up after the sixth mismatch, so that a wholly wrong plane does not
                    // flood the log with thousands of reports.
                    if (++mismatches > 5) {
                        return;
                    }
                }
            }
        }
    }
}

// Odd sizes are paired only with 4:4:4 and grey, where no coded chroma plane has to be halved.
// Entries without a range and matrix use the defaults of SyntheticPicture.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HEVCDecoderLayoutTests,
    testing::Values(
        LayoutCase{"YUV420P8", {AV_PIX_FMT_YUV420P, 64, 48}},
        LayoutCase{"YUV420P8FullRange", {AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M}},
        LayoutCase{"YUV444P8", {AV_PIX_FMT_YUV444P, 64, 48}},
        LayoutCase{"YUV444P8OddSize", {AV_PIX_FMT_YUV444P, 63, 47}},
        LayoutCase{"YUV420P10", {AV_PIX_FMT_YUV420P10LE, 64, 48}},
        LayoutCase{"YUV444P10", {AV_PIX_FMT_YUV444P10LE, 64, 48}},
        LayoutCase{"YUV444P10OddSize", {AV_PIX_FMT_YUV444P10LE, 33, 17}},
        LayoutCase{"Gray8", {AV_PIX_FMT_GRAY8, 64, 48}},
        LayoutCase{"Gray10OddSize", {AV_PIX_FMT_GRAY10LE, 31, 17}},
        LayoutCase{"Gray12", {AV_PIX_FMT_GRAY12LE, 64, 48}},
        LayoutCase{"YUV422P8", {AV_PIX_FMT_YUV422P, 64, 48}},
        LayoutCase{"YUV422P10", {AV_PIX_FMT_YUV422P10LE, 64, 48}},
        LayoutCase{"YUV422P10FullRange", {AV_PIX_FMT_YUV422P10LE, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709}},
        LayoutCase{"YUV422P12", {AV_PIX_FMT_YUV422P12LE, 64, 48}},
        LayoutCase{"YUV420P12", {AV_PIX_FMT_YUV420P12LE, 64, 48}},
        LayoutCase{"YUV444P12", {AV_PIX_FMT_YUV444P12LE, 64, 48}}),
    [](testing::TestParamInfo<LayoutCase> const& info) { return info.param.name; });

// Pictures coded as RGB (matrix 0) come out as 8-bit 4:4:4 YUV with the BT.601 matrix.
TEST(HEVCDecoderTests, RGBCodedPicturesBecomeYUV) {
    for (AVColorRange range : {AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG}) {
        SyntheticPicture const picture{AV_PIX_FMT_GBRP, 64, 48, range, AVCOL_SPC_RGB};
        std::optional<TileBuffer> stream = PipelineTests::EncodeSyntheticPicture(picture);
        if (!stream) {
            GTEST_SKIP() << "libx265 cannot encode RGB";
        }
        std::vector<TileBuffer> in;
        in.push_back(std::move(*stream));
        std::vector<TileBuffer> out;
        HEVCDecoder decoder;
        decoder.Decode(in, out);
        ASSERT_EQ(out.size(), 1u);
        // Three planes of full size, 9216 bytes in all: the chroma is not subsampled on the way
        // from RGB.
        EXPECT_EQ(out[0].first.size, 3u * 64u * 48u);
        EXPECT_EQ(out[0].first.colourMatrix, HEIC::ColourMatrix::SMPTE170M);
        EXPECT_EQ(out[0].first.colourRange, HEIC::FromFFmpeg(range));
        int wrong = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // FFmpeg's planar RGB keeps green, blue and red in this order.
                double const g = SyntheticSample(picture, 0, x, y), b = SyntheticSample(picture, 1, x, y),
                             r = SyntheticSample(picture, 2, x, y);
                double const luma = 0.299 * r + 0.587 * g + 0.114 * b;
                // In limited range, luma 0 to 255 is squeezed into 16 to 235, so 255 gives 16 +
                // 219 = 235.
                double const expected = range == AVCOL_RANGE_JPEG ? luma : 16 + luma * 219 / 255;
                // Only the luma plane is compared, with two levels of room for rounding in the
                // conversion. Reading at y * 64 + x relies on rows packed without padding. Misses
                // are counted so that a bad conversion gives one report per range.
                wrong += std::abs(out[0].second.get()[y * 64 + x] - expected) > 2;
            }
        }
        EXPECT_EQ(wrong, 0) << "range " << range;
    }
}

TEST(HEVCDecoderTests, DecodesSeveralTilesWithOneContext) {
    std::vector<TileBuffer> in;
    for (int width : {64, 64, 64}) {
        std::optional<TileBuffer> stream =
            PipelineTests::EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, width, 32});
        if (!stream) {
            GTEST_SKIP() << "libx265 is not available";
        }
        in.push_back(std::move(*stream));
    }
    std::vector<TileBuffer> out;
    HEVCDecoder decoder;
    decoder.Decode(in, out);
    ASSERT_EQ(out.size(), 3u);
    for (TileBuffer const& tile : out) {
        // 4:2:0 at 8 bits takes one and a half bytes per pixel: 64 * 32 * 3 / 2 = 3072.
        EXPECT_EQ(tile.first.size, 64u * 32u * 3u / 2u);
        // One luma sample, at column 3 of row 5, stands for the whole picture. Without a custom
        // pattern its value is 5 * 3 + 7 * 5 = 50.
        EXPECT_EQ(tile.second.get()[64 * 5 + 3], SyntheticSample({AV_PIX_FMT_YUV420P, 64, 32}, 0, 3, 5));
    }
}

TEST(HEVCDecoderTests, RefusesANonEmptyOutputBeforeDecoding) {
    // The input tile holds no stream, so decoding it could only fail with another message. The
    // expected text therefore shows that the output is checked first.
    std::vector<TileBuffer> in(1);
    std::vector<TileBuffer> out(1);
    HEVCDecoder decoder;
    try {
        decoder.Decode(in, out);
        FAIL() << "expected an error";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "Cannot decode to non-empty vector");
    }
    // The refused vector keeps the element it came with.
    EXPECT_EQ(out.size(), 1u);
}

TEST(HEVCDecoderTests, DataThatHoldsNoPictureFails) {
    std::vector<TileBuffer> in(1);
    unsigned char const garbage[] = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x13, 0x57, 0x00, 0x42};
    in[0].first.size = sizeof garbage;
    // Allocated with malloc, as ToTile does for encoded streams, so that the tile's data is
    // released in the same way.
    in[0].second.reset(static_cast<unsigned char*>(std::malloc(sizeof garbage)));
    std::memcpy(in[0].second.get(), garbage, sizeof garbage);
    std::vector<TileBuffer> out;
    HEVCDecoder decoder;
    EXPECT_THROW(decoder.Decode(in, out), std::runtime_error);
    // The tile that failed stays in the list so that its owner releases whatever it holds.
    EXPECT_EQ(out.size(), 1u);
}

// Conversions run at once: one decoding its tiles must not change what another one's FFmpeg log shows.
TEST(HEVCDecoderTests, DecodingLeavesTheProcessLogLevelAlone) {
    int const previous = av_log_get_level();
    // Two levels are tried because a decoder that set a fixed level of its own could match one of
    // them by chance, but not both.
    for (int const level : {AV_LOG_ERROR, AV_LOG_DEBUG}) {
        std::optional<TileBuffer> stream =
            PipelineTests::EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 64, 32});
        if (!stream) {
            GTEST_SKIP() << "libx265 is not available";
        }
        std::vector<TileBuffer> in;
        in.push_back(std::move(*stream));
        std::vector<TileBuffer> out;
        // Set after encoding, so that only the decoder runs between this call and the check.
        av_log_set_level(level);
        HEVCDecoder decoder;
        decoder.Decode(in, out);
        // A check that does not end the test, so the earlier level is still restored after the
        // loop.
        EXPECT_EQ(av_log_get_level(), level);
        EXPECT_EQ(out.size(), 1u);
    }
    av_log_set_level(previous);
}

// Turns a run into a comparable text: the message of a std::runtime_error, or an empty string when
// nothing was thrown. Exceptions of other types pass through and fail the test.
std::string FailureOf(std::function<void()> const& decode) {
    try {
        decode();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "";
}

struct ConsumerCase {
    char const* name;
    std::vector<bool> broken; // per tile: no stream at all instead of a picture
};

class HEVCDecoderConsumerTests : public testing::TestWithParam<ConsumerCase> {};

// Handing tiles to a consumer fails like decoding into a vector: the first broken tile in tile order, with
// the same message. The consumer sees tile 0 first and then only tiles that decoded, each once with its
// picture; nothing at all when tile 0 is broken.
TEST_P(HEVCDecoderConsumerTests, FailsOnTheFirstBrokenTileInTileOrder) {
    SyntheticPicture const picture{AV_PIX_FMT_YUV420P, 64, 32};
    std::vector<TileBuffer> in;
    for (bool broken : GetParam().broken) {
        // Encoded for broken tiles too, so the skip does not depend on which tiles are broken; the
        // stream is then dropped in favour of an empty tile.
        std::optional<TileBuffer> stream = PipelineTests::EncodeSyntheticPicture(picture);
        if (!stream) {
            GTEST_SKIP() << "libx265 is not available";
        }
        in.push_back(broken ? TileBuffer{} : std::move(*stream));
    }
    std::vector<TileBuffer> out;
    // The vector overload provides the reference message, so the test does not spell out the text.
    // Both runs read the same input, each with a fresh decoder.
    std::string const expected = FailureOf([&] { HEVCDecoder().Decode(in, out); });

    std::mutex mutex;
    std::vector<std::size_t> consumed;
    std::string const actual = FailureOf([&] {
        HEVCDecoder().Decode(in, [&](std::size_t index, HEIC::TileView const& tile) {
            // Tiles may be handed over from several threads at once, and the list of indices is
            // shared between those calls.
            std::lock_guard const lock(mutex);
            consumed.push_back(index);
            EXPECT_EQ(tile.info.width, 64u);
            EXPECT_EQ(tile.planes[0][tile.strides[0] * 5 + 3], SyntheticSample(picture, 0, 3, 5));
        });
    });
    // Without this, two runs that both succeeded would compare equal as empty strings and hide a
    // missing failure.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
    std::vector<bool> const& broken = GetParam().broken;
    if (broken.front()) {
        EXPECT_TRUE(consumed.empty());
        return;
    }
    // front() below is undefined on an empty vector, so this check has to end the test.
    ASSERT_FALSE(consumed.empty());
    EXPECT_EQ(consumed.front(), 0u);
    // Only tile 0 has a fixed place, and the rest may arrive in any order. Sorting a copy brings
    // repeated indices side by side, where adjacent_find sees them.
    std::vector<std::size_t> sorted = consumed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // For the broken tiles 2 and 4 of MiddleTiles this is 2. Tiles 0 and 1 must then have been
    // consumed, 2 and 4 must not, and 3 and 5 may go either way, since work on them may have
    // finished before the failure ended the run.
    std::size_t const firstBroken = std::find(broken.begin(), broken.end(), true) - broken.begin();
    for (std::size_t index : consumed) {
        EXPECT_FALSE(broken[index]) << index;
    }
    for (std::size_t index = 0; index < firstBroken; ++index) {
        EXPECT_NE(std::find(consumed.begin(), consumed.end(), index), consumed.end()) << index;
    }
}

// FirstTile takes the early return with nothing consumed, while LastTile demands that the three
// tiles before the broken one were all handed over.
INSTANTIATE_TEST_SUITE_P(Failures, HEVCDecoderConsumerTests,
                         testing::Values(ConsumerCase{"FirstTile", {true, false, false}},
                                         ConsumerCase{"MiddleTiles",
                                                      {false, false, true, false, true, false}},
                                         ConsumerCase{"LastTile", {false, false, false, true}}),
                         [](testing::TestParamInfo<ConsumerCase> const& info) { return info.param.name; });

// What one tile decodes to (its bytes, or the failure text).
std::string OutcomeOf(std::vector<TileBuffer> const& in, std::size_t index) {
    std::vector<TileBuffer> out;
    HEVCDecoder decoder;
    std::string const failure = FailureOf([&] { decoder.Decode(in, out); });
    // A tile that fails stays as the last entry of the output. For index 1, a size of 2 or less
    // means that tile 1 or an earlier one failed; a larger size means the failure came later and
    // tile 1 still has its samples.
    if (!failure.empty() && out.size() <= index + 1) {
        return "failure: " + failure;
    }
    TileBuffer const& tile = out.at(index);
    // The length is passed explicitly because samples may be zero, which would otherwise end the
    // string early.
    return std::string(reinterpret_cast<char const*>(tile.second.get()), tile.first.size);
}

// Every tile is a picture of its own: what a context decoded before must not serve as a reference, or a
// damaged file's result would depend on which context took which tile.
TEST(HEVCDecoderTests, ATileDecodesTheSameWhateverItsContextDecodedBefore) {
    // The second stream carries its own parameter sets, but its picture is predicted from the
    // first one. Decoded alone it lacks that reference, which makes any leftover state visible.
    std::optional<std::vector<TileBuffer>> pair =
        PipelineTests::EncodePredictedPair({AV_PIX_FMT_YUV420P, 64, 32});
    if (!pair) {
        GTEST_SKIP() << "libx265 is not available";
    }
    std::vector<TileBuffer> alone;
    alone.push_back(std::move(pair->back()));
    // Either outcome is accepted here, decoded bytes or a failure text; the test only asks that it
    // be the same in both runs.
    std::string const expected = OutcomeOf(alone, 0);
    // A tile owns its data and is moved rather than copied, so it goes back into the pair before
    // both are decoded together.
    pair->back() = std::move(alone.front());
    // With every core lent out, both tiles go to one context, one after the other.
    HEIC::CoreBudget::Loan const allCores(std::numeric_limits<std::size_t>::max());
    // The loan has to outlive this call. If the context kept the first picture, the second would
    // be predicted from it and come out differently from the run on its own.
    EXPECT_EQ(OutcomeOf(*pair, 1), expected);
}

} // namespace
