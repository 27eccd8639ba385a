/*
 * Puts clips with a turned display matrix through HEIC::Transcode and checks whether the turn went
 * into the pixels or stayed in the matrix. Each case writes a clip, transcodes it while the
 * engine's log is captured, then probes and decodes the output. Both quarter turns give 32 x 64,
 * so the size cannot tell them apart; the bright quadrant shows the direction.
 */
#include "HEIC/Transcode.hpp"

#include "MediaFixtures.hpp"

#include "../TaskLog.hpp"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using MediaFixtures::Quadrant;

struct RotationCase {
    std::string name;
    double angle;
    int autoRotate;
    int width, height;
    // A counter-clockwise quarter turn (90) carries the bright top-left quadrant to the bottom
    // left, -90 carries it to the top right.
    Quadrant bright;
    // The display matrix the output carries, as FFmpeg's demuxer reports it.
    std::optional<double> outputRotation;
    bool reportsUnfitAngle;
};

// Test names stay readable in the test list.
void PrintTo(RotationCase const& c, std::ostream* out) {
    *out << c.name;
}

class DisplayMatrixRotation : public testing::TestWithParam<RotationCase> {};

// The fixture is 64 x 32 with its top-left quadrant bright.
TEST_P(DisplayMatrixRotation, TurnsThePictureUprightOrKeepsTheMatrix) {
    RotationCase const& c = GetParam();
    MediaFixtures::ScratchFolder const folder;
    auto const input = folder / "rotated.mov";
    auto const output = folder / "upright.mov";
    ASSERT_NO_THROW(MediaFixtures::WriteClip(input, 5, c.angle));

    HEIC::TranscodeOptions options;
    options.autoRotate = c.autoRotate;
    options.videoEncoder = "mpeg4";
    options.videoBitRate = 400'000;
    options.restartsLeft = 1;
    // Starts as failed, so a call that never assigns it cannot pass.
    bool failed = true;
    std::vector<std::string> const logged = TaskLog::LoggedBy(
        [&] { failed = HEIC::Transcode(input.c_str(), output.c_str(), nullptr, nullptr, options); });
    ASSERT_FALSE(failed);

    // Kept in a named list, because FindStream returns a pointer into it.
    auto const streams = MediaFixtures::ProbeStreams(output);
    auto const* video = MediaFixtures::FindStream(streams, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, c.width);
    EXPECT_EQ(video->height, c.height);
    EXPECT_EQ(video->frames, 5);
    // Both must be set or both empty before either is read; the assertion leaves the test
    // otherwise.
    ASSERT_EQ(video->rotation.has_value(), c.outputRotation.has_value());
    if (c.outputRotation) {
        EXPECT_NEAR(*video->rotation, *c.outputRotation, 0.01);
    }
    EXPECT_EQ(MediaFixtures::BrightestQuadrant(MediaFixtures::DecodeFirstFrame(output)), c.bright);
    // The 45 degree case must log this text and the other cases must not, so an angle skipped in
    // silence fails too.
    auto const unfitAngle = testing::Contains(testing::HasSubstr("fits no transpose parameter"));
    if (c.reportsUnfitAngle) {
        EXPECT_THAT(logged, unfitAngle);
    } else {
        EXPECT_THAT(logged, testing::Not(unfitAngle));
    }
}

INSTANTIATE_TEST_SUITE_P(
    TranscodeRotationTests, DisplayMatrixRotation,
    testing::Values(RotationCase{"Quarter", 90, 1, 32, 64, Quadrant::BottomLeft, std::nullopt, false},
                    RotationCase{"MinusQuarter", -90, 1, 32, 64, Quadrant::TopRight, std::nullopt, false},
                    RotationCase{"HalfTurn", 180, 1, 64, 32, Quadrant::BottomRight, std::nullopt, false},
                    // No turn at all: nothing to do (and the demuxer shows no identity matrix).
                    RotationCase{"None", 0, 1, 64, 32, Quadrant::TopLeft, std::nullopt, false},
                    RotationCase{"Oblique", 45, 1, 64, 32, Quadrant::TopLeft, 45.0, true},
                    RotationCase{"Off", -90, 0, 64, 32, Quadrant::TopLeft, -90.0, false}),
    [](testing::TestParamInfo<RotationCase> const& info) { return info.param.name; });

} // namespace
