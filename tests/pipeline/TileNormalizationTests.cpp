/*
 * Checks how decoded pixel formats are described and how a tile's planes are packed without row
 * padding. TakeLayout turns an FFmpeg format into bit depth and chroma shifts inside an ImageInfo
 * whose width and height the caller sets, and PackedSize works from the result. PackTile then
 * copies the planes of a TileView into one buffer, and ViewOf gives plane pointers and strides for
 * reading it back.
 */
#include "pipeline/TileNormalization.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LayoutCase {
    AVPixelFormat format;
    unsigned bitDepth, chromaShiftX, chromaShiftY;
    bool monochrome;
    // Chroma sizes round up: with both shifts at 1 a plane is 3 x 2, so 15 + 2 * 6 = 27 samples,
    // and depths above 8 take two bytes each, giving 54.
    std::uint64_t packedSize; // of a 5 x 3 picture
};

class TakeLayoutTests : public testing::TestWithParam<LayoutCase> {};

// Decoded layouts are kept as they are: depth, subsampling and the size of their packed planes.
TEST_P(TakeLayoutTests, DescribesTheDecodedSamples) {
    LayoutCase const& c = GetParam();
    HEIC::ImageInfo layout;
    layout.width = 5;
    layout.height = 3;
    ASSERT_TRUE(HEIC::TakeLayout(c.format, layout));
    EXPECT_EQ(layout.bitDepth, c.bitDepth);
    EXPECT_EQ(layout.chromaShiftX, c.chromaShiftX);
    EXPECT_EQ(layout.chromaShiftY, c.chromaShiftY);
    EXPECT_EQ(layout.monochrome, c.monochrome);
    EXPECT_EQ(HEIC::PackedSize(layout), c.packedSize);
}

// Grey is described with 4:2:0 shifts and its packed size still counts two chroma planes, hence 2
// * 27 and not 2 * 15.
INSTANTIATE_TEST_SUITE_P(Formats, TakeLayoutTests,
                         testing::Values(LayoutCase{AV_PIX_FMT_YUV420P, 8, 1, 1, false, 15 + 2 * 6},
                                         LayoutCase{AV_PIX_FMT_YUVJ422P, 8, 1, 0, false, 15 + 2 * 9},
                                         LayoutCase{AV_PIX_FMT_YUV444P10LE, 10, 0, 0, false, 2 * 45},
                                         LayoutCase{AV_PIX_FMT_YUV420P12LE, 12, 1, 1, false, 2 * 27},
                                         LayoutCase{AV_PIX_FMT_GRAY10LE, 10, 1, 1, true, 2 * 27}));

// Planar RGB and interleaved chroma do not fit the layout of separate Y, U and V planes, so the
// answer is false.
TEST(TakeLayoutTests, LeavesOtherFormatsToConversion) {
    HEIC::ImageInfo layout;
    EXPECT_FALSE(HEIC::TakeLayout(AV_PIX_FMT_GBRP, layout));
    EXPECT_FALSE(HEIC::TakeLayout(AV_PIX_FMT_NV12, layout));
}

// A 10-bit 4:2:2 tile keeps both bytes of every sample through packing: samples whose bytes differ (a fault
// that reads one byte of each shows), chroma of half width at full height.
TEST(PackTileTests, KeepsSixteenBitSamplesOfEachPlane) {
    HEIC::TileView view;
    view.info.width = 4;
    view.info.height = 2;
    // Fills in depth and shifts and leaves the width and height set above alone.
    HEIC::TakeLayout(AV_PIX_FMT_YUV422P10LE, view.info);
    std::vector<std::uint16_t> const luma = {0x0201, 0x0302, 0x0103, 0x0204, 0x0305, 0x0106, 0x0207, 0x0308};
    std::vector<std::uint16_t> const u = {0x0180, 0x0281, 0, 0, 0x0382, 0x0183};
    std::vector<std::uint16_t> const v = {0x02C0, 0x03C1, 0, 0, 0x01C2, 0x02C3};
    view.planes[0] = reinterpret_cast<unsigned char const*>(luma.data());
    view.planes[1] = reinterpret_cast<unsigned char const*>(u.data());
    view.planes[2] = reinterpret_cast<unsigned char const*>(v.data());
    // Strides count bytes, not samples: four 16-bit samples make 8.
    view.strides[0] = 8;
    view.strides[1] = 8; // rows padded by two samples
    view.strides[2] = 8;
    HEIC::TileBuffer const packed = HEIC::PackTile(view);
    // The padding is gone: 8 luma samples and 2 x 2 in each chroma plane, at two bytes each, make
    // 32 bytes.
    ASSERT_EQ(packed.first.size, 2u * (8 + 4 + 4));
    HEIC::TileView const back = HEIC::ViewOf(packed);
    // Joins the two bytes low byte first, as the LE format stores them; x counts samples, hence 2
    // * x.
    auto const sample = [](HEIC::TileView const& tile, int plane, int x, int y) {
        unsigned char const* at = tile.planes[plane] + y * tile.strides[plane] + 2 * x;
        return at[0] | at[1] << 8;
    };
    EXPECT_EQ(sample(back, 0, 3, 1), 0x0308);
    // This is element 4 of u, the start of its second padded row. A copy that ignored the source
    // stride would find a padding zero here.
    EXPECT_EQ(sample(back, 1, 0, 1), 0x0382);
    EXPECT_EQ(sample(back, 1, 1, 1), 0x0183);
    EXPECT_EQ(sample(back, 2, 1, 0), 0x03C1);
    EXPECT_EQ(sample(back, 2, 0, 1), 0x01C2);
}

} // namespace
