/*
 * Checks how an iinf box collects infe entries from its child boxes, finds them by item ID and
 * prints them. Entry builds a small version 2 infe, the tests place such boxes behind a
 * hand-written count, and ParseBoxAs returns the box to query. Entries come from the boxes really
 * present and are filtered by class, so neither the stored count nor a foreign child changes the
 * result.
 */
#include <ISOBMFF/IINF.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
Bytes Entry(uint16_t itemID, const std::string& type) {
    return MakeFullBox("infe", 2, 0, Concat({U16(itemID), U16(0), Chars(type)}));
}
} // namespace

TEST(IINF, KeepsOnlyItemEntriesWhateverTheCount) {
    // The count is 16 bits wide in version 0 and 32 bits in versions 1 and 2; the wrong width
    // would misplace the first child box. The values 5, 1 and 0 all disagree with the two entries
    // that follow, yet both are found.
    const struct {
        uint8_t version;
        Bytes count;
    } cases[] = {{0, U16(5)}, {1, U32(1)}, {2, U32(0)}};
    for (const auto& c : cases) {
        const auto iinf = ParseBoxAs<IINF>(
            MakeFullBox("iinf", c.version, 0,
                        Concat({c.count, Entry(1, "grid"), MakeBox("free", {}), Entry(2, "hvc1")})));
        ASSERT_NE(iinf, nullptr);
        ASSERT_EQ(iinf->GetEntries().size(), 2u);
        // The free box between the entries is dropped from the child list too, which leaves two of
        // the three boxes.
        EXPECT_EQ(iinf->GetChildren().size(), 2u);
        EXPECT_EQ(iinf->FindEntry(2)->GetItemType(), "hvc1");
        EXPECT_EQ(iinf->FindEntry(1)->GetItemType(), "grid");
        EXPECT_EQ(iinf->FindEntry(3), nullptr);
        EXPECT_EQ(iinf->FindChild("free"), nullptr);
    }
}

TEST(IINF, FindEntryReturnsTheFirstOfDuplicates) {
    const auto iinf =
        ParseBoxAs<IINF>(MakeFullBox("iinf", 0, 0, Concat({U16(2), Entry(1, "grid"), Entry(1, "hvc1")})));
    ASSERT_NE(iinf, nullptr);
    EXPECT_EQ(iinf->FindEntry(1)->GetItemType(), "grid");
}

TEST(IINF, AppendChildAcceptsOnlyEntries) {
    IINF iinf("iinf");
    // A plain Box is refused although it is named infe: the class decides, not the name. Null is
    // ignored as well, so one entry remains.
    iinf.AppendChild(std::make_shared<Box>("infe"));
    iinf.AppendChild(nullptr);
    iinf.AppendChild(std::make_shared<INFE>("infe"));
    EXPECT_EQ(iinf.GetEntries().size(), 1u);
}

TEST(IINF, DescriptionShowsTheEntries) {
    const auto iinf = ParseBoxAs<IINF>(MakeFullBox("iinf", 0, 0, Concat({U16(1), Entry(1, "hvc1")})));
    ASSERT_NE(iinf, nullptr);
    // The entry count isn't printed, and text fields the entry doesn't carry show as empty values.
    EXPECT_EQ(iinf->DescriptionText(), "[ iinf ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}\n"
                                       "{\n"
                                       "    [ infe ]\n"
                                       "    {\n"
                                       "        - Version:               2\n"
                                       "        - Flags:                 0x00000000\n"
                                       "        - Item ID:               1\n"
                                       "        - Item protection index: 0\n"
                                       "        - Item type:             hvc1\n"
                                       "        - Item name:             \n"
                                       "        - Content type:          \n"
                                       "        - Content encoding:      \n"
                                       "        - Item URI type:         \n"
                                       "    }\n"
                                       "}");
}
