// libjpeg codes the prepared samples as they are: a baseline 4:2:0 frame of three components, with a JFIF
// marker only when asked for, and nothing from samples of another kind.

#include "NoisyFrames.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "imageoutput/JpegEncoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The marker segments before the first scan, each as its marker byte and its payload.
struct Segment {
    std::uint8_t marker;
    Bytes payload;
};

// Starts at 2, past the SOI marker, and returns an empty list when no complete segment header
// follows.
std::vector<Segment> SegmentsBeforeScan(Bytes const& jpeg) {
    std::vector<Segment> segments;
    for (std::size_t position = 2; position + 4 <= jpeg.size() && jpeg[position] == 0xFF;) {
        // The big-endian length counts its own two bytes but not the marker's: a length of 17
        // means 15 bytes of payload, and the next segment starts 19 bytes on.
        std::size_t const length = std::size_t{jpeg[position + 2]} << 8 | jpeg[position + 3];
        auto const payload = jpeg.begin() + static_cast<std::ptrdiff_t>(position + 4);
        segments.push_back(
            {jpeg[position + 1], Bytes(payload, payload + static_cast<std::ptrdiff_t>(length - 2))});
        // The scan header itself is kept; entropy-coded data follows it, which has no lengths to
        // step by.
        if (jpeg[position + 1] == 0xDA) {
            break;
        }
        position += 2 + length;
    }
    return segments;
}

std::optional<Segment> Find(std::vector<Segment> const& segments, std::uint8_t marker) {
    auto const found = std::find_if(segments.begin(), segments.end(),
                                    [marker](Segment const& segment) { return segment.marker == marker; });
    return found != segments.end() ? std::optional<Segment>(*found) : std::nullopt;
}

TEST(JpegEncoding, IsABaselineFrameOfLumaAndHalvedChroma) {
    for (bool const jfif : {false, true}) {
        SCOPED_TRACE(jfif ? "with JFIF" : "without JFIF");
        // Neither side is a multiple of 16, so the header must give the picture's own size, not
        // that of the padded blocks.
        HEIC::FramePointer const samples =
            NoisyFrames::MakeNoisyFrame(AV_PIX_FMT_YUV420P, 35, 19, AVCOL_RANGE_JPEG);
        std::vector<Segment> const segments = SegmentsBeforeScan(HEIC::EncodeJpeg(*samples, 80, jfif));
        // A progressive frame would have marker 0xC2 and not be found here.
        std::optional<Segment> const frame = Find(segments, 0xC0);
        ASSERT_TRUE(frame);
        // Six bytes for precision, height, width and component count, then three for each
        // component: 6 + 3 * 3 = 15.
        ASSERT_EQ(frame->payload.size(), 15u);
        EXPECT_EQ(frame->payload[0], 8) << "bits per sample";
        EXPECT_EQ(frame->payload[1] << 8 | frame->payload[2], 19);
        EXPECT_EQ(frame->payload[3] << 8 | frame->payload[4], 35);
        EXPECT_EQ(frame->payload[5], 3);
        // Each component is an id, its sampling and its table number, so the samplings are at 7,
        // 10 and 13; the high four bits are the horizontal factor, the low four the vertical.
        EXPECT_EQ(frame->payload[7], 0x22) << "luma sampling";
        EXPECT_EQ(frame->payload[10], 0x11) << "Cb sampling";
        EXPECT_EQ(frame->payload[13], 0x11) << "Cr sampling";
        std::optional<Segment> const app0 = Find(segments, 0xE0);
        EXPECT_EQ(app0.has_value(), jfif);
        if (app0) {
            // Five bytes take in the terminating zero of the identifier.
            EXPECT_TRUE(std::equal(app0->payload.begin(), app0->payload.begin() + 5, "JFIF"));
        }
    }
}

TEST(JpegEncoding, RefusesSamplesOfAnotherKind) {
    // Respectively no chroma, chroma at full size, and 4:2:0 of more than 8 bits.
    for (AVPixelFormat const format : {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV420P10LE}) {
        HEIC::FramePointer const samples =
            HEIC::AllocateFrame(format, 32, 32, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG);
        ASSERT_TRUE(samples);
        EXPECT_THROW(HEIC::EncodeJpeg(*samples, 80, false), std::runtime_error) << format;
    }
}

} // namespace
