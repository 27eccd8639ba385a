/*
 * Checks boxes that describe image properties and the ipma box that links them to items. The tests
 * build boxes as bytes, parse them with ParseBoxAs, compare getters and printed text, and use
 * ParseBoxFailure for payloads that end too early. IPMA comes first, with AssociationText turning
 * its entries into one string; the single properties follow, and IPCO closes with a container
 * whose child order matters. In ipma and pixi, bytes left over after the announced content are
 * ignored, but missing ones are an error.
 */
#include <ISOBMFF/COLR.hpp>
#include <ISOBMFF/IPCO.hpp>
#include <ISOBMFF/IPMA.hpp>
#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>
#include <ISOBMFF/PIXI.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
const char* const notEnoughData = "Invalid read - Not enough data available";

// Writes one group per item: ID, colon, associations, semicolon. An exclamation mark stands for
// essential, so "1: !1 3;" is item 1 with essential property 1 and non-essential property 3, and
// "3:;" is an item with none.
std::string AssociationText(const IPMA& ipma) {
    std::string text;
    for (const auto& entry : ipma.GetEntries()) {
        text += std::to_string(entry->GetItemID()) + ":";
        for (const auto& association : entry->GetAssociations()) {
            text +=
                (association->IsEssential() ? " !" : " ") + std::to_string(association->GetPropertyIndex());
        }
        text += ";";
    }
    return text;
}
} // namespace

TEST(IPMA, AssociationWidthsFollowVersionAndFlags) {
    // The top bit of an association is the essential flag and the rest is the index. With flags 0
    // it takes one byte: 0x81 is essential 1, 0x03 is plain 3. With flags 1 it takes two: 0x80
    // 0x05 is essential 5 and 0x7F 0xFF is plain 32767, the largest index that fits. The version
    // sets the ID width instead: 16 bits in version 0, 32 bits in version 1.
    const struct {
        const char* what;
        Bytes box;
        // A count of 0 gives an empty string, and the three bytes after it are ignored. An item
        // with no associations still gets its own entry.
        std::string associations;
    } cases[] = {
        {"version 0, 7-bit indexes", MakeFullBox("ipma", 0, 0, Concat({U32(1), U16(1), U8(2), {0x81, 0x03}})),
         "1: !1 3;"},
        {"flags 1, 15-bit indexes",
         MakeFullBox("ipma", 0, 1, Concat({U32(1), U16(1), U8(2), {0x80, 0x05, 0x7F, 0xFF}})),
         "1: !5 32767;"},
        {"version 1, 32-bit item IDs",
         MakeFullBox("ipma", 1, 0, Concat({U32(2), U32(70000), U8(1), {0x02}, U32(3), U8(0)})),
         "70000: 2;3:;"},
        {"no entries", MakeFullBox("ipma", 0, 0, Concat({U32(0), {1, 2, 3}})), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ipma = ParseBoxAs<IPMA>(c.box);
        ASSERT_NE(ipma, nullptr);
        EXPECT_EQ(AssociationText(*ipma), c.associations);
    }
}

TEST(IPMA, CountsBeyondThePayloadFail) {
    // The count claims 4294967295 entries and one follows.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("ipma", 0, 0, Concat({U32(0xFFFFFFFF), U16(1), U8(1), {0x81}}))),
              notEnoughData);
    // Flags 1 asks for two bytes per association and one is there. The same payload would parse
    // with flags 0.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("ipma", 0, 1, Concat({U32(1), U16(1), U8(1), {0x81}}))),
              notEnoughData);
}

TEST(IPMA, Description) {
    const auto ipma =
        ParseBoxAs<IPMA>(MakeFullBox("ipma", 0, 0, Concat({U32(1), U16(1), U8(2), {0x81, 0x03}})));
    ASSERT_NE(ipma, nullptr);
    EXPECT_EQ(ipma->DescriptionText(), "[ ipma ]\n"
                                       "{\n"
                                       "    - Entries: 1\n"
                                       "}\n"
                                       "{\n"
                                       "    [ Entry ]\n"
                                       "    {\n"
                                       "        - Item ID:      1\n"
                                       "        - Associations: 2\n"
                                       "    }\n"
                                       "    {\n"
                                       "        [ Association ]\n"
                                       "        {\n"
                                       "            - Essential:      yes\n"
                                       "            - Property index: 1\n"
                                       "        }\n"
                                       "        [ Association ]\n"
                                       "        {\n"
                                       "            - Essential:      no\n"
                                       "            - Property index: 3\n"
                                       "        }\n"
                                       "    }\n"
                                       "}");
}

TEST(ISPE, ReadsTheImageSize) {
    // The first four bytes are version and flags. Then 0x0F00 is width 3840 and 0x0870 is height
    // 2160.
    const auto ispe = ParseBoxAs<ISPE>(MakeBox("ispe", {0, 0, 0, 0, 0, 0, 0x0F, 0, 0, 0, 0x08, 0x70}));
    ASSERT_NE(ispe, nullptr);
    EXPECT_EQ(ispe->GetDisplayWidth(), 3840u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 2160u);
    EXPECT_EQ(ispe->DescriptionText(), "[ ispe ]\n"
                                       "{\n"
                                       "    - Version:        0\n"
                                       "    - Flags:          0x00000000\n"
                                       "    - Display width:  3840\n"
                                       "    - Display height: 2160\n"
                                       "}");
    // Holds a width but ends before the height.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("ispe", 0, 0, U32(1))), notEnoughData);
}

TEST(IROT, AngleIsTheLowTwoBits) {
    // The upper six bits are dropped, not rejected: 0xFF gives 3 and 0xFE gives 2.
    const struct {
        uint8_t byte;
        uint8_t angle;
    } cases[] = {{0x00, 0}, {0x01, 1}, {0x03, 3}, {0xFF, 3}, {0xFE, 2}};
    for (const auto& c : cases) {
        const auto irot = ParseBoxAs<IROT>(MakeBox("irot", {c.byte}));
        ASSERT_NE(irot, nullptr);
        // The cast is needed because a uint8_t is streamed as a character, not as a number.
        EXPECT_EQ(irot->GetAngle(), c.angle) << int(c.byte);
    }
    EXPECT_EQ(ParseBoxAs<IROT>(MakeBox("irot", {0xFF}))->DescriptionText(), "[ irot ]\n{\n    - Angle: 3\n}");
    EXPECT_EQ(ParseBoxFailure(MakeBox("irot", {})), notEnoughData);
}

TEST(COLR, CodedColourDescription) {
    // Three big-endian 16-bit values and one flag byte follow the type: 1, 0x0D = 13, 6 and 0x80.
    // The top bit of the last byte is the full range flag.
    const auto colr = ParseBoxAs<COLR>(MakeBox("colr", Concat({Chars("nclx"), {0, 1, 0, 0x0D, 0, 6, 0x80}})));
    ASSERT_NE(colr, nullptr);
    EXPECT_EQ(colr->GetColourType(), "nclx");
    EXPECT_EQ(colr->GetColourPrimaries(), 1u);
    EXPECT_EQ(colr->GetTransferCharacteristics(), 13u);
    EXPECT_EQ(colr->GetMatrixCoefficients(), 6u);
    EXPECT_TRUE(colr->GetFullRangeFlag());
    EXPECT_TRUE(colr->GetICCProfile().empty());
    EXPECT_EQ(colr->DescriptionText(), "[ colr ]\n"
                                       "{\n"
                                       "    - Colour type:              nclx\n"
                                       "    - Colour primaries:         1\n"
                                       "    - Transfer characteristics: 13\n"
                                       "    - Matrix coefficients:      6\n"
                                       "    - Full range flag:          yes\n"
                                       "}");
    // 0x7F has the other seven bits set and still reads as false.
    EXPECT_FALSE(ParseBoxAs<COLR>(MakeBox("colr", Concat({Chars("nclx"), {0, 1, 0, 1, 0, 1, 0x7F}})))
                     ->GetFullRangeFlag());
    // A missing flag byte is an error; it isn't taken as false.
    EXPECT_EQ(ParseBoxFailure(MakeBox("colr", Concat({Chars("nclx"), {0, 1, 0, 1, 0, 1}}))), notEnoughData);
}

TEST(COLR, ProfilesKeepEveryRemainingByte) {
    for (const char* type : {"prof", "rICC"}) {
        const auto colr = ParseBoxAs<COLR>(MakeBox("colr", Concat({Chars(type), {0x0A, 0x1B, 0x2C}})));
        ASSERT_NE(colr, nullptr);
        EXPECT_EQ(colr->GetICCProfile(), (Bytes{0x0A, 0x1B, 0x2C}));
        // The bytes move into the profile and are not kept a second time as payload.
        EXPECT_TRUE(colr->GetPayload().empty());
        EXPECT_EQ(colr->DescriptionText(), "[ colr ]\n"
                                           "{\n"
                                           "    - Colour type: " +
                                               std::string(type) +
                                               "\n"
                                               "    - ICC profile: 0A 1B 2C\n"
                                               "}");
    }
    // A profile of no bytes isn't an error, and its line is still listed with an empty value.
    EXPECT_EQ(ParseBoxAs<COLR>(MakeBox("colr", Chars("prof")))->PropertyList().back().second, "");
}

TEST(COLR, OtherTypesKeepTheirBytesAsData) {
    const auto colr = ParseBoxAs<COLR>(MakeBox("colr", Concat({Chars("abcd"), {1, 2, 3}})));
    ASSERT_NE(colr, nullptr);
    // The four type characters are consumed first, so the payload starts after them. These bytes
    // don't appear in the printed text.
    EXPECT_EQ(colr->GetPayload(), (Bytes{1, 2, 3}));
    EXPECT_TRUE(colr->GetICCProfile().empty());
    EXPECT_EQ(colr->DescriptionText(), "[ colr ]\n{\n    - Colour type: abcd\n}");
}

TEST(PIXI, ReadsOneDepthPerChannel) {
    // One byte gives the channel count and one byte per channel follows. 0xEE lies beyond the
    // three announced depths and is ignored.
    const auto pixi = ParseBoxAs<PIXI>(MakeFullBox("pixi", 0, 0, {3, 10, 10, 10, 0xEE}));
    ASSERT_NE(pixi, nullptr);
    ASSERT_EQ(pixi->GetChannels().size(), 3u);
    EXPECT_EQ(pixi->GetChannels()[2]->GetBitsPerChannel(), 10u);
    EXPECT_EQ(pixi->DescriptionText(), "[ pixi ]\n"
                                       "{\n"
                                       "    - Channels: 3\n"
                                       "}\n"
                                       "{\n"
                                       "    [ Channel ]\n"
                                       "    {\n"
                                       "        - Bits per channel: 10\n"
                                       "    }\n"
                                       "    [ Channel ]\n"
                                       "    {\n"
                                       "        - Bits per channel: 10\n"
                                       "    }\n"
                                       "    [ Channel ]\n"
                                       "    {\n"
                                       "        - Bits per channel: 10\n"
                                       "    }\n"
                                       "}");
    // A count of 0 leaves the 8 unused, and the text then has no second block.
    const auto none = ParseBoxAs<PIXI>(MakeFullBox("pixi", 0, 0, {0, 8}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->DescriptionText(), "[ pixi ]\n{\n    - Channels: 0\n}");
    // Three depths are announced and two are stored.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("pixi", 0, 0, {3, 8, 8})), notEnoughData);
}

TEST(IPCO, ChildrenAreThePropertiesInOrder) {
    // An ipma association names a property by its place in this list, so no child may be dropped
    // or moved, not even one whose content isn't interpreted. If pasp were left out, the second
    // irot would slip from position 2 to 1.
    const auto ipco = ParseBoxAs<IPCO>(MakeBox(
        "ipco",
        Concat({MakeBox("irot", {1}), MakeBox("pasp", U64(0x0000000100000001)), MakeBox("irot", {2})})));
    ASSERT_NE(ipco, nullptr);
    const auto children = ipco->GetChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<IROT>(children[2])->GetAngle(), 2u);
    EXPECT_EQ(children[1]->GetPayload(), U64(0x0000000100000001));
    // With no values of its own, ipco prints its children directly in its single block. For pasp
    // there is nothing to list either, so it shows as a bare name without braces.
    EXPECT_EQ(ipco->DescriptionText(), "[ ipco ]\n"
                                       "{\n"
                                       "    [ irot ]\n"
                                       "    {\n"
                                       "        - Angle: 1\n"
                                       "    }\n"
                                       "    [ pasp ]\n"
                                       "    [ irot ]\n"
                                       "    {\n"
                                       "        - Angle: 2\n"
                                       "    }\n"
                                       "}");
}
