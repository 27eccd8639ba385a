/*
 * Checks how the handler name of an hdlr box is read, since it can be stored zero-terminated or
 * behind a length byte. Handler builds the box around chosen name bytes, and the brand given to
 * ParseBoxAs puts an ftyp box in front that selects the text form.
 */
#include <ISOBMFF/HDLR.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
// The two numbers are parameters because a nonzero value in either goes with a length-prefixed
// name in the cases below, even under heic.
Bytes Handler(uint32_t preDefined, uint32_t firstReserved, const Bytes& name) {
    return MakeFullBox("hdlr", 0, 0,
                       Concat({U32(preDefined), Chars("vide"), U32(firstReserved), U32(0), U32(0), name}));
}
} // namespace

TEST(HDLR, HandlerNameFollowsTheTextForm) {
    // In the second case reading stops at the first zero, so "more" is ignored. An empty name
    // field gives an empty name in both forms.
    const struct {
        const char* brand;
        Bytes box;
        std::string name;
    } cases[] = {
        {"heic", Handler(0, 0, CString("pict")), "pict"},
        {"heic", Handler(0, 0, Concat({CString("pict"), CString("more")})), "pict"},
        {"qt  ", Handler(0, 0, PString("Core Media Video")), "Core Media Video"},
        {"heic", Handler(0x6D686C72, 0, PString("Apple Video Media Handler")), "Apple Video Media Handler"},
        {"heic", Handler(0, 0x6170706C, PString("Apple Alias Data Handler")), "Apple Alias Data Handler"},
        {"heic", Handler(0, 0, {}), ""},
        {"qt  ", Handler(0, 0, {}), ""},
    };
    for (const auto& c : cases) {
        const auto hdlr = ParseBoxAs<HDLR>(c.box, c.brand);
        ASSERT_NE(hdlr, nullptr);
        EXPECT_EQ(hdlr->GetHandlerName(), c.name);
        EXPECT_EQ(hdlr->GetHandlerType(), "vide");
    }
}

TEST(HDLR, UnterminatedNameFails) {
    EXPECT_EQ(ParseBoxFailure(Handler(0, 0, Chars("pict"))), "Invalid read - Not enough data available");
    // Only 12 bytes follow version and flags, so the data ends inside the reserved fields.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("hdlr", 0, 0, Concat({U32(0), Chars("pict"), U32(0)}))),
              "Invalid read - Not enough data available");
}

TEST(HDLR, Description) {
    // The 12 zero bytes are the three reserved fields; the last zero ends an empty name.
    const auto hdlr =
        ParseBoxAs<HDLR>(MakeFullBox("hdlr", 0, 0, Concat({U32(0), Chars("pict"), Bytes(12, 0), {0}})));
    ASSERT_NE(hdlr, nullptr);
    EXPECT_EQ(hdlr->DescriptionText(), "[ hdlr ]\n"
                                       "{\n"
                                       "    - Version:      0\n"
                                       "    - Flags:        0x00000000\n"
                                       "    - Handler type: pict\n"
                                       "    - Handler name: \n"
                                       "}");
}
