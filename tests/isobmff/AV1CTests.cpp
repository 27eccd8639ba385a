#include <ISOBMFF/AV1C.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

// The fixed four bytes are read bit by bit: profile and level, tier, depth from two flags, monochrome,
// subsampling and siting, and the presentation delay only when it is flagged present; the rest is the
// configuration's OBUs.
TEST(AV1C, ReadsTheConfigurationFields) {
    struct Case {
        Bytes payload;
        uint8_t profile, level, tier, depth;
        bool monochrome;
        uint8_t subsamplingX, subsamplingY, siting, delay;
        Bytes obus;
    } const cases[] = {
        {{0x81, 0x0D, 0x0C, 0x00}, 0, 13, 0, 8, false, 1, 1, 0, 0, {}},
        {{0x81, 0x28, 0xCD, 0x1F, 0x0A, 0x0B, 0x00}, 1, 8, 1, 10, false, 1, 1, 1, 16, {0x0A, 0x0B, 0x00}},
        {{0x81, 0x40, 0x60, 0x0F}, 2, 0, 0, 12, false, 0, 0, 0, 0, {}},
        {{0x81, 0x00, 0x1E, 0x10}, 0, 0, 0, 8, true, 1, 1, 2, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.payload));
        const auto av1c = ParseBoxAs<AV1C>(MakeBox("av1C", c.payload));
        ASSERT_NE(av1c, nullptr);
        EXPECT_EQ(av1c->GetMarker(), 1u);
        EXPECT_EQ(av1c->GetVersion(), 1u);
        EXPECT_EQ(av1c->GetSeqProfile(), c.profile);
        EXPECT_EQ(av1c->GetSeqLevelIdx0(), c.level);
        EXPECT_EQ(av1c->GetSeqTier0(), c.tier);
        EXPECT_EQ(av1c->GetBitDepth(), c.depth);
        EXPECT_EQ(av1c->GetMonochrome(), c.monochrome);
        EXPECT_EQ(av1c->GetChromaSubsamplingX(), c.subsamplingX);
        EXPECT_EQ(av1c->GetChromaSubsamplingY(), c.subsamplingY);
        EXPECT_EQ(av1c->GetChromaSamplePosition(), c.siting);
        EXPECT_EQ(av1c->GetInitialPresentationDelay(), c.delay);
        EXPECT_EQ(av1c->GetConfigOBUs(), c.obus);
    }
}

TEST(AV1C, ACutShortConfigurationFails) {
    EXPECT_NE(ParseBoxFailure(MakeBox("av1C", {0x81, 0x0D})), "");
}
