/*
 * Exercises iloc parsing, where the widths of later fields are themselves read from the box. Two
 * leading bytes hold four 4-bit sizes, and the version decides whether index size, construction
 * method and item ID exist and how wide the item count and ID are. The tests assemble boxes by
 * hand, parse them with ParseBoxAs and flatten the extents with ExtentText; ParseBoxFailure covers
 * counts that the payload can't back up. The text tests print the tree of items and extents, both
 * from the box and from a lone item.
 */
#include <ISOBMFF/ILOC.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
// Compared as a whole string, so a parse that fails for another reason doesn't pass as a short
// read.
const char* const notEnoughData = "Invalid read - Not enough data available";

// version 1, offset and length 4 bytes, no base offset, index 4 bytes: one item of two extents.
const Bytes twoExtents = MakeFullBox("iloc", 1, 0,
                                     Concat({{0x44, 0x04},
                                             U16(1),
                                             U16(7),
                                             U16(0x0001),
                                             U16(0),
                                             U16(2),
                                             U32(0),
                                             U32(100),
                                             U32(20),
                                             U32(1),
                                             U32(120),
                                             U32(30)}));

// Puts index, offset and length of the extents into one string, so a single comparison covers
// their number, order and values. An item without extents gives an empty string.
std::string ExtentText(const ILOC::Item& item) {
    std::ostringstream text;
    for (const auto& extent : item.GetExtents()) {
        text << '(' << extent->GetIndex() << ',' << extent->GetOffset() << ',' << extent->GetLength() << ')';
    }
    return text.str();
}
} // namespace

TEST(ILOC, VersionOneItemWithTwoExtents) {
    const auto iloc = ParseBoxAs<ILOC>(twoExtents);
    ASSERT_NE(iloc, nullptr);
    // The size bytes 0x44 and 0x04 split into nibbles: offset 4, length 4, base offset 0, index 4.
    // A size of 0 stores no bytes, which is why the base offset below is 0.
    EXPECT_EQ(iloc->GetOffsetSize(), 4u);
    EXPECT_EQ(iloc->GetLengthSize(), 4u);
    EXPECT_EQ(iloc->GetBaseOffsetSize(), 0u);
    EXPECT_EQ(iloc->GetIndexSize(), 4u);
    ASSERT_EQ(iloc->GetItems().size(), 1u);
    const auto item = iloc->GetItems()[0];
    EXPECT_EQ(item->GetItemID(), 7u);
    // Taken from the low four bits of the 16-bit word 0x0001 that follows the item ID.
    EXPECT_EQ(item->GetConstructionMethod(), 1u);
    EXPECT_EQ(item->GetBaseOffset(), 0u);
    EXPECT_EQ(ExtentText(*item), "(0,100,20)(1,120,30)");
}

TEST(ILOC, FieldSizesAndVersions) {
    // In the first row 0x24, 0x40 means 2-byte offsets, 4-byte lengths and a 4-byte base offset.
    // After ID 3 and reference index 0 come base 1000, one extent, offset 0xABCD = 43981 and
    // length 5. A wrong width shifts the fields after it, so it shows up in the extents.
    const struct {
        const char* what;
        Bytes box;
        // 16 bits in versions 0 and 1 and 32 bits in version 2, where 70000 wouldn't fit the
        // narrower form. The version 3 row stores none and expects 0.
        uint32_t itemID;
        // Versions 1 and 2 keep it in the low four bits of a word, so 0xFFF2 gives 2. The version
        // 0 and 3 rows have no such word and expect 0.
        uint8_t constructionMethod;
        uint16_t dataReferenceIndex;
        uint64_t baseOffset;
        // Sizes 3 and 1 read no bytes and leave the value 0: with 0x34, 0x13 just the 4-byte
        // length is stored, giving (0,0,9). In version 0 the low nibble of the second size byte is
        // ignored, so 0x04 adds no index and the extent starts directly with offset 8.
        std::string extents;
    } cases[] = {
        {"16-bit offsets",
         MakeFullBox("iloc", 0, 0,
                     Concat({{0x24, 0x40}, U16(1), U16(3), U16(0), U32(1000), U16(1), U16(0xABCD), U32(5)})),
         3, 0, 0, 1000, "(0,43981,5)"},
        {"64-bit base offset and lengths",
         MakeFullBox(
             "iloc", 0, 0,
             Concat({{0x48, 0x80}, U16(1), U16(2), U16(1), U64(uint64_t{1} << 40), U16(1), U32(8), U64(9)})),
         2, 0, 1, uint64_t{1} << 40, "(0,8,9)"},
        {"version 0 ignores the index size",
         MakeFullBox("iloc", 0, 0, Concat({{0x44, 0x04}, U16(1), U16(2), U16(0), U16(1), U32(8), U32(9)})), 2,
         0, 0, 0, "(0,8,9)"},
        {"version 2 has 32-bit IDs and counts",
         MakeFullBox("iloc", 2, 0,
                     Concat({{0x40, 0x02}, U32(1), U32(70000), U16(0xFFF2), U16(0), U16(1), U16(4), U32(8)})),
         70000, 2, 0, 0, "(4,8,0)"},
        {"sizes other than 2, 4 and 8 read nothing",
         MakeFullBox("iloc", 1, 0, Concat({{0x34, 0x13}, U16(1), U16(2), U16(0), U16(0), U16(1), U32(9)})), 2,
         0, 0, 0, "(0,0,9)"},
        {"later versions carry no item ID",
         MakeFullBox("iloc", 3, 0, Concat({{0x44, 0x00}, U32(1), U16(0), U16(1), U32(8), U32(9)})), 0, 0, 0,
         0, "(0,8,9)"},
        {"one extent may take no bytes",
         MakeFullBox("iloc", 0, 0, Concat({{0x00, 0x40}, U16(1), U16(2), U16(0), U32(77), U16(1)})), 2, 0, 0,
         77, "(0,0,0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto iloc = ParseBoxAs<ILOC>(c.box);
        ASSERT_NE(iloc, nullptr);
        ASSERT_EQ(iloc->GetItems().size(), 1u);
        const auto item = iloc->GetItems()[0];
        EXPECT_EQ(item->GetItemID(), c.itemID);
        EXPECT_EQ(item->GetConstructionMethod(), c.constructionMethod);
        EXPECT_EQ(item->GetDataReferenceIndex(), c.dataReferenceIndex);
        EXPECT_EQ(item->GetBaseOffset(), c.baseOffset);
        EXPECT_EQ(ExtentText(*item), c.extents);
    }
}

TEST(ILOC, CountsBeyondThePayloadFail) {
    // The first three announce more than they hold: 65535 items with one present, 4294967295 items
    // in the 32-bit count of version 2, and 65535 extents with one present. The last has offset
    // and length sizes of 0, so its extents would never run out of bytes; the count itself has to
    // be refused, although a single extent of this kind is accepted above.
    const Bytes cases[] = {
        MakeFullBox("iloc", 0, 0,
                    Concat({{0x44, 0x00}, U16(0xFFFF), U16(1), U16(0), U16(1), U32(8), U32(9)})),
        MakeFullBox("iloc", 2, 0, Concat({{0x44, 0x00}, U32(0xFFFFFFFF), U32(1), U16(0), U16(0), U16(1)})),
        MakeFullBox("iloc", 0, 0,
                    Concat({{0x44, 0x00}, U16(1), U16(1), U16(0), U16(0xFFFF), U32(8), U32(9)})),
        // Extents stored in no bytes cannot be repeated for free.
        MakeFullBox("iloc", 0, 0, Concat({{0x00, 0x40}, U16(1), U16(2), U16(0), U32(77), U16(0xFFFF)})),
    };
    for (const auto& box : cases) {
        // The cases have no names, so the bytes are printed to identify a failing one.
        EXPECT_EQ(ParseBoxFailure(box), notEnoughData) << testing::PrintToString(box);
    }
}

TEST(ILOC, Description) {
    const auto iloc = ParseBoxAs<ILOC>(twoExtents);
    ASSERT_NE(iloc, nullptr);
    EXPECT_EQ(iloc->DescriptionText(), "[ iloc ]\n"
                                       "{\n"
                                       "    - Version:          1\n"
                                       "    - Flags:            0x00000000\n"
                                       "    - Offset size:      4\n"
                                       "    - Length size:      4\n"
                                       "    - Base offset size: 0\n"
                                       "    - Index size:       4\n"
                                       "    - Items:            1\n"
                                       "}\n"
                                       "{\n"
                                       "    [ Item ]\n"
                                       "    {\n"
                                       "        - Item ID:              7\n"
                                       "        - Construction method:  1\n"
                                       "        - Data reference index: 0\n"
                                       "        - Base offset:          0\n"
                                       "        - Extent count:         2\n"
                                       "    }\n"
                                       "    {\n"
                                       "        [ Extent ]\n"
                                       "        {\n"
                                       "            - Index:  0\n"
                                       "            - Offset: 100\n"
                                       "            - Length: 20\n"
                                       "        }\n"
                                       "        [ Extent ]\n"
                                       "        {\n"
                                       "            - Index:  1\n"
                                       "            - Offset: 120\n"
                                       "            - Length: 30\n"
                                       "        }\n"
                                       "    }\n"
                                       "}");
}

TEST(ILOC, VersionZeroHasNoIndexSizeEntry) {
    // In version 1 the low nibble of 0x04 would be an index size of 4; version 0 leaves the
    // property out and doesn't show an unused value. With an item count of 0 there are no child
    // blocks either.
    const auto iloc = ParseBoxAs<ILOC>(MakeFullBox("iloc", 0, 0, Concat({{0x44, 0x04}, U16(0)})));
    ASSERT_NE(iloc, nullptr);
    const DisplayableObject::Properties expected = {{"Version", "0"},          {"Flags", "0x00000000"},
                                                    {"Offset size", "4"},      {"Length size", "4"},
                                                    {"Base offset size", "0"}, {"Items", "0"}};
    EXPECT_EQ(iloc->PropertyList(), expected);
    EXPECT_TRUE(iloc->DisplayChildren().empty());
}

TEST(ILOC, ItemDescriptionHoldsItsExtents) {
    // The item has ID 3, base offset 16 and one extent with index 0, offset 1 and length 2.
    // Printed without a parent, its text starts at column zero, while inside an iloc the same
    // block is indented by four spaces.
    const ILOC::Item item(3, 0, 0, 16, {std::make_shared<ILOC::Item::Extent>(0, 1, 2)});
    EXPECT_EQ(item.DescriptionText(), "[ Item ]\n"
                                      "{\n"
                                      "    - Item ID:              3\n"
                                      "    - Construction method:  0\n"
                                      "    - Data reference index: 0\n"
                                      "    - Base offset:          16\n"
                                      "    - Extent count:         1\n"
                                      "}\n"
                                      "{\n"
                                      "    [ Extent ]\n"
                                      "    {\n"
                                      "        - Index:  0\n"
                                      "        - Offset: 1\n"
                                      "        - Length: 2\n"
                                      "    }\n"
                                      "}");
}
