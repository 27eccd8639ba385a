#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/File.hpp"
#include "pipeline/PictureDecoding.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using namespace PipelineTests;
using HEIC::DecodedPicture;
using HEIC::PictureCanvas;

char const* const hevcAlpha = "urn:mpeg:hevc:2015:auxid:1";
char const* const cicpAlpha = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";

// Losslessly coded test pictures, made once: colour pictures in 4:2:0 and alpha planes in grey, whose luma
// samples follow the same pattern, so that a plane turned like its picture equals the picture's luma.
class PictureDecoding : public testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        if (!Picture(AV_PIX_FMT_YUV420P, 64, 48) || !Picture(AV_PIX_FMT_GRAY8, 64, 48)) {
            GTEST_SKIP() << "libx265 cannot encode the test pictures";
        }
    }

    // The coded picture of this layout and size (kept for the whole test program).
    static HEIC::TileBuffer const* Picture(AVPixelFormat format, int width, int height) {
        static std::map<std::tuple<int, int, int>, std::optional<HEIC::TileBuffer>> pictures;
        auto [entry, added] = pictures.try_emplace({format, width, height});
        if (added) {
            entry->second =
                EncodeSyntheticPicture({format, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        }
        return entry->second ? &*entry->second : nullptr;
    }

    static unsigned Sample(AVPixelFormat format, int width, int height, int plane, int x, int y) {
        return SyntheticSample({format, width, height}, plane, x, y);
    }

    static DecodedPicture Decode(CodedHEIFBuilder const& builder, std::uint32_t itemID,
                                 bool ignoreRotation = false) {
        TemporaryFile const file(builder.Build());
        HEIC::File const opened(HEIC::Path(file.Path()));
        return HEIC::DecodeImageItem(opened, itemID, ignoreRotation);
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

unsigned char At(PictureCanvas const& canvas, std::uint32_t x, std::uint32_t y) {
    return canvas.planeY[std::size_t{y} * canvas.lumaStride + x];
}

void ExpectSameLuma(PictureCanvas const& a, PictureCanvas const& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << "at " << x << "," << y;
        }
    }
}

// The alpha plane is turned with the picture's `irot`, or left unturned with it when a kept EXIF
// orientation is to turn both; either alpha type is found.
TEST_F(PictureDecoding, AlphaPlaneIsTurnedLikeItsPicture) {
    struct {
        unsigned angle;
        bool ignoreRotation;
        char const* type;
    } const cases[] = {{0, false, hevcAlpha},
                       {1, false, cicpAlpha},
                       {2, false, hevcAlpha},
                       {3, false, hevcAlpha},
                       {1, true, hevcAlpha}};
    for (auto const& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.angle) + (c.ignoreRotation ? " ignored" : ""));
        CodedHEIFBuilder builder;
        std::uint16_t const colour =
            builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48), {MakeIROT(c.angle)});
        std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 64, 48), {MakeAUXC(c.type)});
        builder.AddReference("auxl", alpha, {colour});
        DecodedPicture const picture = Decode(builder, colour, c.ignoreRotation);
        ASSERT_TRUE(picture.alpha);
        bool const turned = c.angle % 2 == 1 && !c.ignoreRotation;
        EXPECT_EQ(picture.colour.width, turned ? 48u : 64u);
        ExpectSameLuma(*picture.alpha, picture.colour);
        EXPECT_FALSE(picture.premultiplied);
    }
}

// An alpha plane may be a grid of its own; its tiles are placed like a picture's.
TEST_F(PictureDecoding, AlphaPlaneMayBeAGrid) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const left = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 48));
    std::uint16_t const right = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 48));
    Bytes const gridDescription = {0, 0, 0, 1, 0, 64, 0, 48};
    std::uint16_t const grid = builder.AddDerived("grid", gridDescription, 64, 48, {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", grid, {colour});
    builder.AddReference("dimg", grid, {left, right});
    DecodedPicture const picture = Decode(builder, colour);
    ASSERT_TRUE(picture.alpha);
    ASSERT_EQ(picture.alpha->width, 64u);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(At(*picture.alpha, x, y), Sample(AV_PIX_FMT_GRAY8, 32, 48, 0, x % 32, y))
                << "at " << x << "," << y;
        }
    }
}

// A smaller alpha plane is scaled to its picture.
TEST_F(PictureDecoding, SmallerAlphaPlaneIsScaledToThePicture) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 24), {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", alpha, {colour});
    DecodedPicture const picture = Decode(builder, colour);
    ASSERT_TRUE(picture.alpha);
    EXPECT_EQ(picture.alpha->width, 64u);
    EXPECT_EQ(picture.alpha->height, 48u);
    EXPECT_NEAR(At(*picture.alpha, 20, 10), Sample(AV_PIX_FMT_GRAY8, 32, 24, 0, 10, 5), 12);
}

// Only a "prem" reference from the picture to its own alpha plane marks the colour premultiplied; other
// auxiliary images are no alpha plane.
TEST_F(PictureDecoding, PremultipliedByItsPremReference) {
    struct {
        char const* what;
        char const* type;
        bool prem, premToOther, alpha, premultiplied;
    } const cases[] = {{"straight", hevcAlpha, false, false, true, false},
                       {"premultiplied", hevcAlpha, true, false, true, true},
                       {"prem to another item", hevcAlpha, false, true, true, false},
                       {"depth map", "urn:mpeg:hevc:2015:auxid:2", true, false, false, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CodedHEIFBuilder builder;
        std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
        std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 64, 48), {MakeAUXC(c.type)});
        builder.AddReference("auxl", alpha, {colour});
        if (c.prem || c.premToOther) {
            builder.AddReference("prem", colour, {c.prem ? alpha : colour});
        }
        DecodedPicture const picture = Decode(builder, colour);
        EXPECT_EQ(picture.alpha.has_value(), c.alpha);
        EXPECT_EQ(picture.premultiplied, c.premultiplied);
    }
}

// A picture is never written without the alpha plane it has.
TEST_F(PictureDecoding, UndecodableAlphaPlaneFailsNamingIt) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const alpha = builder.AddDerived("hvc1", Bytes(64, 7), 64, 48, {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", alpha, {colour});
    EXPECT_EQ(Failure(builder, colour), "Alpha plane item 2 cannot be decoded: No HEVC data");
}

} // namespace
