/*
 * Checks that the pitm box reads its item ID at the width its version selects, and how it
 * describes itself.
 */
#include <ISOBMFF/PITM.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

TEST(PITM, ItemIDWidthFollowsTheVersion) {
    // The first payload byte is the version and the next three are the flags. Version 0 has a
    // two-byte ID, versions 1 and 2 a four-byte one: 0, 1, 0, 2 is 65536 + 2 = 65538.
    const struct {
        Bytes payload;
        uint32_t itemID;
    } cases[] = {
        {{0, 0, 0, 0, 0, 1}, 1},
        {{1, 0, 0, 0, 0, 1, 0, 2}, 65538},
        {{2, 0, 0, 0, 0, 0, 1, 0}, 256},
    };
    for (const auto& c : cases) {
        const auto pitm = ParseBoxAs<PITM>(MakeBox("pitm", c.payload));
        ASSERT_NE(pitm, nullptr);
        EXPECT_EQ(pitm->GetItemID(), c.itemID);
    }
    // Version 1 needs four ID bytes and only two follow.
    EXPECT_EQ(ParseBoxFailure(MakeBox("pitm", {1, 0, 0, 0, 0, 1})),
              "Invalid read - Not enough data available");
}

TEST(PITM, Description) {
    const auto pitm = ParseBoxAs<PITM>(MakeFullBox("pitm", 0, 1, U16(49)));
    ASSERT_NE(pitm, nullptr);
    EXPECT_EQ(pitm->DescriptionText(), "[ pitm ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000001\n"
                                       "    - Item ID: 49\n"
                                       "}");
}
