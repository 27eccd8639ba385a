/*
 * Checks how reference boxes inside an iref are read, which depends on the version of the parent.
 * That version reaches the children through a context entry named iref in the Parser; it sets the
 * width of the item IDs and must be gone once the iref is done, whether parsing succeeded or
 * threw. The tests nest dimg, thmb and cdsc boxes and inspect the children, and two of them keep
 * their own Parser to look at the entry afterwards.
 */
#include <ISOBMFF/CDSC.hpp>
#include <ISOBMFF/DIMG.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/THMB.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

TEST(IREF, VersionZeroReferencesHave16BitIDs) {
    const auto iref = ParseBoxAs<IREF>(
        MakeFullBox("iref", 0, 0,
                    Concat({MakeBox("dimg", Concat({U16(1), U16(3), U16(2), U16(3), U16(4)})),
                            MakeBox("thmb", Concat({U16(5), U16(1), U16(1)})),
                            MakeBox("auxl", Concat({U16(6), U16(1), U16(1)})),
                            MakeBox("cdsc", Concat({U16(7), U16(1), U16(1)}))})));
    ASSERT_NE(iref, nullptr);
    ASSERT_EQ(iref->GetChildren().size(), 4u);
    const auto dimg = iref->FindChildAs<DIMG>("dimg");
    ASSERT_NE(dimg, nullptr);
    EXPECT_EQ(dimg->GetFromItemID(), 1u);
    EXPECT_EQ(dimg->GetToItemIDs(), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(iref->FindChildAs<THMB>("thmb")->GetFromItemID(), 5u);
    EXPECT_EQ(iref->FindChildAs<CDSC>("cdsc")->GetFromItemID(), 7u);
    // No reference fields are taken from auxl; its six bytes stay as payload and it keeps its
    // third place among the children.
    EXPECT_EQ(iref->GetChildren()[2]->GetPayload(), Concat({U16(6), U16(1), U16(1)}));
}

TEST(IREF, VersionOneReferencesHave32BitIDs) {
    // The IDs take four bytes but the count stays at two: 0,0,0,2 is the source, 0,1 the count and
    // 0,0,0,1 the target.
    const auto iref =
        ParseBoxAs<IREF>(MakeFullBox("iref", 1, 0, MakeBox("thmb", {0, 0, 0, 2, 0, 1, 0, 0, 0, 1})));
    ASSERT_NE(iref, nullptr);
    const auto thmb = iref->FindChildAs<THMB>("thmb");
    ASSERT_NE(thmb, nullptr);
    EXPECT_EQ(thmb->GetFromItemID(), 2u);
    EXPECT_EQ(thmb->GetToItemIDs(), std::vector<uint32_t>{1});
}

TEST(IREF, LaterVersionsReadNoReferenceFields) {
    // In version 0 this payload would be a reference from item 1 to item 2, so the zero ID and the
    // empty list result from the version alone.
    const auto iref = ParseBoxAs<IREF>(MakeFullBox("iref", 2, 0, MakeBox("dimg", {0, 1, 0, 1, 0, 2})));
    ASSERT_NE(iref, nullptr);
    const auto dimg = iref->FindChildAs<DIMG>("dimg");
    ASSERT_NE(dimg, nullptr);
    EXPECT_EQ(dimg->GetFromItemID(), 0u);
    EXPECT_TRUE(dimg->GetToItemIDs().empty());
}

TEST(IREF, ReferenceOutsideAnIrefKeepsItsPayload) {
    Parser parser;
    // The empty iref stands before the dimg, so an entry left over from it would let the dimg be
    // parsed as a reference. Without one, the four bytes stay as payload.
    const auto file =
        Parse(parser, Concat({Ftyp("heic"), MakeFullBox("iref", 0, 0, {}), MakeBox("dimg", {0, 1, 0, 0})}));
    const auto dimg = file->FindChildAs<DIMG>("dimg");
    ASSERT_NE(dimg, nullptr);
    EXPECT_EQ(dimg->GetFromItemID(), 0u);
    EXPECT_EQ(dimg->GetPayload(), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(parser.GetContextEntry("iref"), nullptr);
}

TEST(IREF, ContextEntryIsErasedWhenAChildFails) {
    // Declared outside the call that throws, so its entries can still be examined. The dimg claims
    // two targets and holds one, which raises the error while the iref is being parsed.
    Parser parser;
    EXPECT_THROW(
        Parse(parser, Concat({Ftyp("heic"), MakeFullBox("iref", 0, 0, MakeBox("dimg", {0, 1, 0, 2, 0, 3}))})),
        std::runtime_error);
    EXPECT_EQ(parser.GetContextEntry("iref"), nullptr);
}

TEST(IREF, CountBeyondThePayloadFails) {
    EXPECT_EQ(
        ParseBoxFailure(MakeFullBox("iref", 0, 0, MakeBox("dimg", Concat({U16(1), U16(0xFFFF), U16(2)})))),
        "Invalid read - Not enough data available");
}

TEST(IREF, Description) {
    const auto iref = ParseBoxAs<IREF>(
        MakeFullBox("iref", 0, 0, MakeBox("dimg", Concat({U16(1), U16(2), U16(2), U16(3)}))));
    ASSERT_NE(iref, nullptr);
    EXPECT_EQ(iref->DescriptionText(), "[ iref ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}\n"
                                       "{\n"
                                       "    [ dimg ]\n"
                                       "    {\n"
                                       "        - From item ID: 1\n"
                                       "        - To item IDs:  2, 3\n"
                                       "    }\n"
                                       "}");
}
