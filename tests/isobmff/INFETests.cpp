/*
 * Checks which fields are read from an infe box as the version, the item type and the file brand
 * change. A table pairs raw boxes with expected Entry values; the loop parses a row, copies the
 * getters into a second Entry and compares the two. The other tests cover boxes that end too early
 * and the printed text.
 */
#include <ISOBMFF/INFE.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
// Filled by position in the table and in the loop, so the member order has to match both. Five
// members are strings, and swapping two of them would still compile.
struct Entry {
    uint32_t itemID;
    uint16_t protectionIndex;
    std::string type, name, contentType, contentEncoding, uriType;
};

// The separators stay even for empty values, so text in the wrong field changes the result: the
// version 0 row gives |tile|image/hevc||.
std::string Describe(const Entry& entry) {
    return entry.type + "|" + entry.name + "|" + entry.contentType + "|" + entry.contentEncoding + "|" +
           entry.uriType;
}
} // namespace

TEST(INFE, LayoutFollowsTheVersionAndType) {
    // IDs are 16 bits in the version 0 to 2 rows and 32 bits in version 3, where 70000 needs them.
    // In version 4 no ID is read: it stays 0, the 3 becomes the protection index and the last four
    // bytes change nothing.
    const struct {
        const char* what;
        // Selects the string format of the version 0 and 1 layout: the heic row stores CString
        // names, the qt row PString ones. The wrong choice would misplace the boundaries between
        // names.
        const char* brand;
        Bytes box;
        Entry expected;
    } cases[] = {
        {"version 2 coded image with a trailing name",
         "heic",
         MakeFullBox("infe", 2, 0, Concat({U16(1), U16(0), Chars("hvc1"), CString("HEVC Image")})),
         {1, 0, "hvc1", "", "", "", ""}},
        {"version 2 mime without encoding",
         "heic",
         MakeFullBox("infe", 2, 1,
                     Concat({U16(5), U16(2), Chars("mime"), CString("XMP"), CString("application/rdf+xml")})),
         {5, 2, "mime", "", "XMP", "application/rdf+xml", ""}},
        {"version 2 uri",
         "heic",
         MakeFullBox("infe", 2, 0, Concat({U16(6), U16(0), Chars("uri "), CString("urn:example")})),
         {6, 0, "uri ", "", "", "", "urn:example"}},
        {"version 3 has 32-bit IDs",
         "heic",
         MakeFullBox("infe", 3, 0, Concat({U32(70000), U16(3), Chars("Exif")})),
         {70000, 3, "Exif", "", "", "", ""}},
        {"later versions carry no ID",
         "heic",
         MakeFullBox("infe", 4, 0, Concat({U16(3), Chars("grid"), U32(9)})),
         {0, 3, "grid", "", "", "", ""}},
        {"version 0 names",
         "heic",
         MakeFullBox("infe", 0, 0,
                     Concat({U16(2), U16(0), CString("tile"), CString("image/hevc"), CString("")})),
         {2, 0, "", "tile", "image/hevc", "", ""}},
        {"version 1 names in a QuickTime file",
         "qt  ",
         MakeFullBox("infe", 1, 0, Concat({U16(2), U16(1), PString("a"), PString("b"), PString("c")})),
         {2, 1, "", "a", "b", "c", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto infe = ParseBoxAs<INFE>(c.box, c.brand);
        ASSERT_NE(infe, nullptr);
        const Entry actual{infe->GetItemID(),     infe->GetItemProtectionIndex(), infe->GetItemType(),
                           infe->GetItemName(),   infe->GetContentType(),         infe->GetContentEncoding(),
                           infe->GetItemURIType()};
        EXPECT_EQ(actual.itemID, c.expected.itemID);
        EXPECT_EQ(actual.protectionIndex, c.expected.protectionIndex);
        EXPECT_EQ(Describe(actual), Describe(c.expected));
    }
}

TEST(INFE, OriginalLayoutNeedsAllThreeNames) {
    // An empty third string would do, as in the version 0 row above, but it can't be left out.
    EXPECT_EQ(
        ParseBoxFailure(MakeFullBox("infe", 0, 0, Concat({U16(2), U16(0), CString("tile"), CString("x")}))),
        "Invalid read - Not enough data available");
    // The type needs four characters and three are stored.
    EXPECT_EQ(ParseBoxFailure(MakeFullBox("infe", 2, 0, Concat({U16(2), U16(0), Chars("mim")}))),
              "Invalid read - Not enough data available");
}

TEST(INFE, DescriptionListsEveryField) {
    const auto infe = ParseBoxAs<INFE>(MakeFullBox("infe", 2, 0, Concat({U16(1), U16(0), Chars("hvc1")})));
    ASSERT_NE(infe, nullptr);
    // Text fields that this box doesn't carry are printed with empty values, not left out.
    EXPECT_EQ(infe->DescriptionText(), "[ infe ]\n"
                                       "{\n"
                                       "    - Version:               2\n"
                                       "    - Flags:                 0x00000000\n"
                                       "    - Item ID:               1\n"
                                       "    - Item protection index: 0\n"
                                       "    - Item type:             hvc1\n"
                                       "    - Item name:             \n"
                                       "    - Content type:          \n"
                                       "    - Content encoding:      \n"
                                       "    - Item URI type:         \n"
                                       "}");
}
