/*
 * Builds "meta" boxes byte by byte, parses them and checks the resulting children, description
 * text and failure messages. The payloads come in two layouts, with and without the four
 * version-and-flags bytes, and both must give the same kind of object. Two ready-made child boxes
 * are shared by the tests, and their order in the payload is the order expected from the child
 * list.
 */
#include <ISOBMFF/HDLR.hpp>
#include <ISOBMFF/META.hpp>
#include <ISOBMFF/PITM.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
const Bytes handler = MakeFullBox("hdlr", 0, 0, Concat({U32(0), Chars("pict"), Bytes(12, 0), CString("")}));
const Bytes primaryItem = MakeFullBox("pitm", 0, 0, U16(1));
} // namespace

// The unregistered "abcd" box has to stay in the list as a third child, after the two typed ones.
TEST(META, ReadsVersionFlagsAndChildren) {
    const auto meta =
        ParseBoxAs<META>(MakeFullBox("meta", 0, 0, Concat({handler, primaryItem, MakeBox("abcd", {})})));
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(meta->GetChildren().size(), 3u);
    EXPECT_NE(meta->FindChildAs<HDLR>("hdlr"), nullptr);
    EXPECT_EQ(meta->FindChildAs<PITM>("pitm")->GetItemID(), 1u);
    EXPECT_EQ(meta->GetChildren()[2]->GetName(), "abcd");
}

TEST(META, WithoutVersionAndFlagsTheFirstChildStartsAtOnce) {
    // MakeBox adds no version and flags, so the payload opens directly with the size field of
    // "hdlr".
    const auto meta = ParseBoxAs<META>(MakeBox("meta", Concat({handler, primaryItem})));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetVersion(), 0u);
    EXPECT_EQ(meta->GetFlags(), 0u);
    ASSERT_EQ(meta->GetChildren().size(), 2u);
    EXPECT_EQ(meta->FindChildAs<HDLR>("hdlr")->GetHandlerType(), "pict");
}

TEST(META, ShortPayloadFails) {
    // Three bytes cannot hold even one 32-bit field. Five bytes hold the version and flags plus
    // one stray byte, too few for a child's size.
    EXPECT_EQ(ParseBoxFailure(MakeBox("meta", {0, 0, 0})), "Invalid seek offset");
    EXPECT_EQ(ParseBoxFailure(MakeBox("meta", {0, 0, 0, 0, 0})), "Invalid read - Not enough data available");
    // The child announces nine bytes, but the payload ends before its type.
    EXPECT_EQ(ParseBoxFailure(MakeBox("meta", Concat({FullBoxHeader(0, 0), {0, 0, 0, 9}}))),
              "Invalid read - Not enough data available");
}

TEST(META, DescriptionShowsItsChildren) {
    const auto meta = ParseBoxAs<META>(MakeFullBox("meta", 0, 0, primaryItem));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->DescriptionText(), "[ meta ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}\n"
                                       "{\n"
                                       "    [ pitm ]\n"
                                       "    {\n"
                                       "        - Version: 0\n"
                                       "        - Flags:   0x00000000\n"
                                       "        - Item ID: 1\n"
                                       "    }\n"
                                       "}");
}

TEST(META, AppendChildIgnoresNull) {
    META meta("meta");
    meta.AppendChild(nullptr);
    meta.AppendChild(std::make_shared<Box>("free"));
    EXPECT_EQ(meta.GetChildren().size(), 1u);
}
