/*
 * Feeds hand-built ftyp boxes to the parser and checks the brands read, their description and the
 * failures for short payloads. It also checks a side effect: the major brand decides which text
 * form the Parser holds afterwards, so that test keeps its own Parser to query after Parse.
 */
#include <ISOBMFF/FTYP.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

TEST(FTYP, ReadsBrandsAndDescribesThem) {
    const auto ftyp = Parse(MakeBox("ftyp", Concat({Chars("heic"), U32(7), Chars("mif1heicmiaf")})))
                          ->FindChildAs<FTYP>("ftyp");
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->GetMajorBrand(), "heic");
    EXPECT_EQ(ftyp->GetMinorVersion(), 7u);
    EXPECT_EQ(ftyp->GetCompatibleBrands(), (std::vector<std::string>{"mif1", "heic", "miaf"}));
    EXPECT_EQ(ftyp->DescriptionText(), "[ ftyp ]\n"
                                       "{\n"
                                       "    - Major brand:       heic\n"
                                       "    - Minor version:     7\n"
                                       "    - Compatible brands: mif1, heic, miaf\n"
                                       "}");
}

TEST(FTYP, WithoutCompatibleBrandsListsNone) {
    Parser parser;
    const auto file = Parse(parser, MakeBox("ftyp", Concat({Chars("qt  "), U32(0x20050300)})));
    const auto ftyp = file->FindChildAs<FTYP>("ftyp");
    ASSERT_NE(ftyp, nullptr);
    EXPECT_TRUE(ftyp->GetCompatibleBrands().empty());
    // The property stays in the list with an empty value instead of being dropped.
    EXPECT_EQ(ftyp->PropertyList().back(),
              (DisplayableObject::Properties::value_type{"Compatible brands", ""}));
}

TEST(FTYP, MajorBrandSetsThePreferredTextForm) {
    const struct {
        const char* brand;
        Parser::TextForm form;
    } cases[] = {
        {"qt  ", Parser::TextForm::LengthPrefixed},
        {"heic", Parser::TextForm::ZeroTerminated},
        {"isom", Parser::TextForm::ZeroTerminated},
        {"qt\0\0", Parser::TextForm::ZeroTerminated},
    };
    for (const auto& c : cases) {
        Parser parser;
        // The parser starts in the opposite form, so a match afterwards proves that parsing the
        // ftyp box set it.
        parser.SetTextForm(c.form == Parser::TextForm::ZeroTerminated ? Parser::TextForm::LengthPrefixed
                                                                      : Parser::TextForm::ZeroTerminated);
        // Copies four bytes by pointer because Chars takes a std::string, which would end "qt\0\0"
        // at its first zero and leave a two-byte brand.
        Parse(parser, MakeBox("ftyp", Concat({Bytes(c.brand, c.brand + 4), U32(0)})));
        EXPECT_EQ(parser.GetTextForm(), c.form) << c.brand;
    }
}

// The first payload ends after three of a brand's four characters; the second stops before the
// minor version.
TEST(FTYP, BrandListMustBeWholeCodes) {
    EXPECT_EQ(ParseBoxFailure(MakeBox("ftyp", Concat({Chars("heic"), U32(0), Chars("mif")}))),
              "Invalid read - Not enough data available");
    EXPECT_EQ(ParseBoxFailure(MakeBox("ftyp", Chars("heic"))), "Invalid read - Not enough data available");
}
