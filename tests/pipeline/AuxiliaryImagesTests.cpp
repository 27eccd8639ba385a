/*
 * Tests how references between HEIF items are looked up and how a picture's auxiliary image is
 * chosen by its type. MakeFile lays out one item graph, which the first three tests write to a
 * temporary file and open; the last one builds a smaller file with no references at all. The
 * lookups build on each other: raw references by type, then the type string of a single item, then
 * the search that needs both.
 */
#include "HEIC/File.hpp"
#include "items/ItemReferences.hpp"
#include "pipeline/AuxiliaryImages.hpp"

#include "HEIFFixture.hpp"

#include <gtest/gtest.h>

using namespace PipelineTests;

namespace {

constexpr char const* alpha = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
constexpr char const* gainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";

// Item 1 is a grid of tiles 2 and 3; item 4 is its alpha plane, item 5 a gain map made of tiles 6 and 7
// (its dimg after its auxl), item 8 an auxiliary image of another picture and item 9 metadata
// describing the gain map.
Bytes MakeFile(std::uint8_t referenceVersion) {
    // Property indices count from 1: item 4 takes the alpha type, items 5 and 8 share the gain map
    // type, and item 6 gets an auxC with no payload. Items 5 and 8 differ only in the picture
    // their auxl names, so a search by type alone would confuse them. No item has a location,
    // since these tests read metadata only.
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(1),
                          MakeIINF({{1, "grid"},
                                    {2, "hvc1"},
                                    {3, "hvc1"},
                                    {4, "hvc1"},
                                    {5, "grid"},
                                    {6, "hvc1"},
                                    {7, "hvc1"},
                                    {8, "hvc1"},
                                    {9, "Exif"}}),
                          MakeILOC({}),
                          MakeIPRP({MakeAUXC(alpha), MakeAUXC(gainMap), MakeFullBox("auxC", 0, 0, {})},
                                   {{4, {1}}, {5, {2}}, {8, {2}}, {6, {3}}}),
                          MakeReferences(referenceVersion, {{"dimg", 1, {2, 3}},
                                                            {"auxl", 4, {1}},
                                                            {"auxl", 5, {1}},
                                                            {"dimg", 5, {6, 7}},
                                                            {"auxl", 8, {2}},
                                                            {"cdsc", 9, {5}}})}));
    return Join({MakeFTYP("heic", {}), meta});
}

} // namespace

TEST(AuxiliaryImagesTests, ReferencesAreFoundByTypeInBothDirections) {
    // Version 0 of the reference box holds 16-bit item IDs and version 1 holds 32-bit ones; both
    // must give the same answers. The unary plus in the messages prints the version as a number,
    // not as a character.
    for (std::uint8_t version : {0, 1}) {
        TemporaryFile fixture(MakeFile(version));
        HEIC::File const file{HEIC::Path(fixture.Path())};
        EXPECT_EQ(HEIC::ReferencedItems(file, 5, "dimg"), (std::vector<std::uint32_t>{6, 7})) << +version;
        EXPECT_EQ(HEIC::ReferencedItems(file, 5, "auxl"), (std::vector<std::uint32_t>{1})) << +version;
        EXPECT_TRUE(HEIC::ReferencedItems(file, 5, "thmb").empty()) << +version;
        // The reverse direction: items 4 and 5 both point at item 1, and are expected in file
        // order.
        EXPECT_EQ(HEIC::ReferringItems(file, 1, "auxl"), (std::vector<std::uint32_t>{4, 5})) << +version;
        EXPECT_EQ(HEIC::ReferringItems(file, 5, "cdsc"), (std::vector<std::uint32_t>{9})) << +version;
        EXPECT_TRUE(HEIC::ReferringItems(file, 3, "auxl").empty()) << +version;
    }
}

TEST(AuxiliaryImagesTests, AuxiliaryTypeComesFromTheAuxCProperty) {
    TemporaryFile fixture(MakeFile(0));
    HEIC::File const file{HEIC::Path(fixture.Path())};
    EXPECT_EQ(HEIC::GetAuxiliaryType(file, 4), alpha);
    EXPECT_EQ(HEIC::GetAuxiliaryType(file, 5), gainMap);
    // Item 6 has an auxC without a type string and item 2 has no auxC; neither may fail.
    EXPECT_EQ(HEIC::GetAuxiliaryType(file, 6), "");
    EXPECT_EQ(HEIC::GetAuxiliaryType(file, 2), "");
}

TEST(AuxiliaryImagesTests, AuxiliaryImageOfAPictureIsFoundByType) {
    TemporaryFile fixture(MakeFile(0));
    HEIC::File const file{HEIC::Path(fixture.Path())};
    struct Case {
        std::uint32_t master;
        std::vector<std::string> types;
        // Zero means that nothing matched.
        std::uint32_t expected;
    } const cases[] = {
        {1, {gainMap}, 5},
        {1, {alpha}, 4},
        {1, {"urn:mpeg:hevc:2015:auxid:1", alpha}, 4},
        {1, {"urn:mpeg:hevc:2015:auxid:2"}, 0},
        {2, {gainMap}, 8},
        {3, {gainMap}, 0},
    };
    // The types are alternatives: item 4 is found although only the second name in its list fits.
    // Item 8 answers for master 2 but not for master 1.
    for (Case const& c : cases) {
        EXPECT_EQ(HEIC::FindAuxiliaryImage(file, c.master, c.types), c.expected) << c.master;
    }
}

// A missing reference box must read as no references, not as an error.
TEST(AuxiliaryImagesTests, FileWithoutReferencesHasNoAuxiliaryImages) {
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "hvc1"}}), MakeILOC({}), MakeIPRP({}, {})}));
    TemporaryFile fixture(Join({MakeFTYP("heic", {}), meta}));
    HEIC::File const file{HEIC::Path(fixture.Path())};
    EXPECT_EQ(HEIC::FindAuxiliaryImage(file, 1, {alpha}), 0u);
    EXPECT_TRUE(HEIC::ReferringItems(file, 1, "auxl").empty());
}
