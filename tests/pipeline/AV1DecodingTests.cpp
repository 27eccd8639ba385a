#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/File.hpp"
#include "pipeline/PictureDecoding.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

using namespace PipelineTests;
using HEIC::DecodedPicture;
using HEIC::PictureCanvas;

// AVIF files built in the test from losslessly coded libaom pictures, so that what comes out of the HEVC
// picture pipeline can be checked sample by sample.
class AV1Decoding : public testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        if (!Picture(AV_PIX_FMT_YUV420P, 64, 48)) {
            GTEST_SKIP() << "libaom cannot encode the test pictures";
        }
    }

    // The coded picture of this layout and size (kept for the whole test program).
    static HEIC::TileBuffer const* Picture(AVPixelFormat format, int width, int height) {
        static std::map<std::tuple<int, int, int>, std::optional<HEIC::TileBuffer>> pictures;
        auto [entry, added] = pictures.try_emplace({format, width, height});
        if (added) {
            entry->second =
                EncodeSyntheticAV1Picture({format, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        }
        return entry->second ? &*entry->second : nullptr;
    }

    // The synthetic luma sample, at the layout's depth.
    static unsigned Expected(AVPixelFormat format, int width, int height, int x, int y) {
        return SyntheticSample({format, width, height}, 0, x, y);
    }

    static DecodedPicture Decode(CodedHEIFBuilder const& builder, std::uint32_t itemID) {
        TemporaryFile const file(builder.Build());
        HEIC::File const opened(HEIC::Path(file.Path()));
        return HEIC::DecodeImageItem(opened, itemID, false);
    }

    static std::string Failure(CodedHEIFBuilder const& builder, std::uint32_t itemID) {
        try {
            Decode(builder, itemID);
        } catch (std::runtime_error const& error) {
            return error.what();
        }
        return "no failure";
    }
};

// The canvas's luma sample at (x, y), at its depth.
unsigned At(PictureCanvas const& canvas, std::uint32_t x, std::uint32_t y) {
    unsigned char const* row = canvas.planeY + std::size_t{y} * canvas.lumaStride;
    return canvas.layout.bitDepth > 8 ? row[2 * x] | row[2 * x + 1] << 8 : row[x];
}

// Every layout libaom codes decodes to the picture it was made from, every sample exactly at its own depth;
// odd sizes keep their last column and row.
TEST_F(AV1Decoding, SingleItemsDecodeToTheirSamples) {
    struct Case {
        AVPixelFormat format;
        int width, height, depth;
        unsigned tolerance;
    } const cases[] = {{AV_PIX_FMT_YUV420P, 64, 48, 8, 0},
                       {AV_PIX_FMT_YUV420P, 33, 17, 8, 0},
                       {AV_PIX_FMT_YUV444P, 40, 24, 8, 0},
                       {AV_PIX_FMT_YUV420P10LE, 64, 48, 10, 0},
                       {AV_PIX_FMT_YUV420P12LE, 32, 32, 12, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        HEIC::TileBuffer const* tile = Picture(c.format, c.width, c.height);
        if (!tile) {
            ADD_FAILURE() << "libaom refused the layout";
            continue;
        }
        CodedHEIFBuilder builder;
        std::uint16_t const item = builder.AddAV1(*tile, c.depth);
        DecodedPicture const picture = Decode(builder, item);
        ASSERT_EQ(picture.colour.width, static_cast<std::uint32_t>(c.width));
        ASSERT_EQ(picture.colour.height, static_cast<std::uint32_t>(c.height));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                unsigned const expected = Expected(c.format, c.width, c.height, x, y);
                unsigned const decoded = At(picture.colour, x, y);
                ASSERT_LE(decoded > expected ? decoded - expected : expected - decoded, c.tolerance)
                    << "at " << x << "," << y;
            }
        }
    }
}

// A grid of AV1 tiles is composed like one of HEVC tiles, and turned by its `irot`.
TEST_F(AV1Decoding, GridTilesAreComposedAndTurned) {
    for (unsigned const angle : {0u, 1u}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        CodedHEIFBuilder builder;
        HEIC::TileBuffer const& tile = *Picture(AV_PIX_FMT_YUV420P, 32, 48);
        std::uint16_t const left = builder.AddAV1(tile, 8);
        std::uint16_t const right = builder.AddAV1(tile, 8);
        std::uint16_t const grid =
            builder.AddDerived("grid", {0, 0, 0, 1, 0, 64, 0, 48}, 64, 48, {MakeIROT(angle)});
        builder.AddReference("dimg", grid, {left, right});
        builder.Hide(left);
        builder.Hide(right);
        builder.SetPrimary(grid);
        DecodedPicture const picture = Decode(builder, grid);
        ASSERT_EQ(picture.colour.width, angle == 0 ? 64u : 48u);
        ASSERT_EQ(picture.colour.height, angle == 0 ? 48u : 64u);
        for (std::uint32_t y = 0; y < 48; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                // A quarter turn anticlockwise puts source (x, y) at (y, 63 - x).
                unsigned const decoded =
                    angle == 0 ? At(picture.colour, x, y) : At(picture.colour, y, 63 - x);
                ASSERT_EQ(decoded,
                          Expected(AV_PIX_FMT_YUV420P, 32, 48, static_cast<int>(x % 32), static_cast<int>(y)))
                    << "at " << x << "," << y;
            }
        }
    }
}

// libaom, like the still-picture encoders, leaves the chroma position unknown; such chroma is read as
// centred between its luma samples, where still-picture encoders put it. (HEVC's unstated position is left.)
TEST_F(AV1Decoding, AnUnknownChromaPositionReadsAsCentred) {
    for (AVPixelFormat const format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        HEIC::TileBuffer const* tile = Picture(format, 64, 48);
        ASSERT_NE(tile, nullptr);
        CodedHEIFBuilder builder;
        builder.SetPrimary(builder.AddAV1(*tile, 8));
        DecodedPicture const picture = Decode(builder, 1);
        EXPECT_EQ(picture.colour.chromaSitingX, 1);
        EXPECT_EQ(picture.colour.chromaSitingY, 1);
    }
}

// An AV1 alpha auxiliary (a monochrome picture of the generic alpha type) becomes the picture's alpha.
TEST_F(AV1Decoding, AlphaAuxiliaryIsAttached) {
    HEIC::TileBuffer const* alphaTile = Picture(AV_PIX_FMT_GRAY8, 64, 48);
    ASSERT_NE(alphaTile, nullptr) << "libaom refused monochrome";
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddAV1(*Picture(AV_PIX_FMT_YUV420P, 64, 48), 8);
    std::uint16_t const alpha =
        builder.AddAV1(*alphaTile, 8, {MakeAUXC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")});
    builder.AddReference("auxl", alpha, {colour});
    DecodedPicture const picture = Decode(builder, colour);
    ASSERT_TRUE(picture.alpha);
    for (std::uint32_t y = 0; y < 48; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(At(*picture.alpha, x, y),
                      Expected(AV_PIX_FMT_GRAY8, 64, 48, static_cast<int>(x), static_cast<int>(y)))
                << "at " << x << "," << y;
        }
    }
}

// A tile whose picture data is damaged fails naming its item; an item without its configuration has no
// AV1 data to decode.
TEST_F(AV1Decoding, BrokenItemsFailNamingWhatIsWrong) {
    HEIC::TileBuffer const& good = *Picture(AV_PIX_FMT_YUV420P, 64, 48);
    // Cut short in the middle of the frame: its OBU declares more bytes than follow.
    HEIC::TileBuffer damaged;
    damaged.first = good.first;
    damaged.first.size = good.first.size * 2 / 3;
    damaged.second.reset(static_cast<unsigned char*>(std::malloc(damaged.first.size)));
    std::copy(good.second.get(), good.second.get() + damaged.first.size, damaged.second.get());
    CodedHEIFBuilder broken;
    broken.AddAV1(good, 8);
    std::uint16_t const bad = broken.AddAV1(damaged, 8);
    std::string const failure = Failure(broken, bad);
    EXPECT_EQ(failure.rfind("Item 2 cannot be decoded: ", 0), 0u) << failure;

    CodedHEIFBuilder unconfigured;
    std::uint16_t const bare = unconfigured.AddDerived(
        "av01", Bytes(good.second.get(), good.second.get() + good.first.size), 64, 48);
    EXPECT_EQ(Failure(unconfigured, bare), "No AV1 data");
}

} // namespace
