#include "HEIC/File.hpp"
#include "HEIFFixture.hpp"
#include "pipeline/TopLevelPictures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace PipelineTests;

constexpr std::uint32_t hidden = 1;

// A file of the items (no data) linked by the references, with primary as its primary item.
Bytes ItemsFile(std::uint16_t primary, std::vector<ItemInfo> const& items,
                std::vector<Reference> const& references) {
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(primary), MakeIINF(items), MakeILOC({}),
                          MakeIPRP({MakeISPE(64, 64)}, {{primary, {1}}}), MakeReferences(0, references)}));
    return Join({MakeFTYP("heic", {"mif1", "heic"}), meta});
}

struct PicturesCase {
    char const* name;
    std::uint16_t primary;
    std::vector<ItemInfo> items;
    std::vector<Reference> references;
    std::vector<std::uint32_t> pictures;
};

class TopLevelPicturesTests : public testing::TestWithParam<PicturesCase> {};

TEST_P(TopLevelPicturesTests, AreTheImagesThatStandOnTheirOwn) {
    PicturesCase const& c = GetParam();
    TemporaryFile const fixture(ItemsFile(c.primary, c.items, c.references));
    EXPECT_EQ(HEIC::TopLevelPictures(HEIC::File{HEIC::Path(fixture.Path())}), c.pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TopLevelPicturesTests,
    testing::Values(
        // Thumbnails, alpha planes, depth and gain maps, hidden items and metadata belong to the picture.
        PicturesCase{"OnlyThePrimary",
                     1,
                     {{1, "hvc1"},
                      {2, "hvc1"},
                      {3, "hvc1", {}, hidden},
                      {4, "hvc1"},
                      {5, "Exif"},
                      {6, "mime", "application/rdf+xml"}},
                     {{"thmb", 2, {1}}, {"auxl", 3, {1}}, {"auxl", 4, {1}}, {"cdsc", 5, {1}}},
                     {1}},
        // A collection: a second coded picture and a grid, each with what belongs to it.
        PicturesCase{
            "Collection",
            1,
            {{1, "hvc1"},
             {2, "hvc1"},
             {3, "grid"},
             {4, "hvc1"},
             {5, "hvc1"},
             {6, "hvc1"},
             {7, "hvc1"},
             {8, "Exif"},
             {9, "Exif"}},
            {{"dimg", 3, {4, 5}}, {"thmb", 6, {2}}, {"auxl", 7, {3}}, {"cdsc", 8, {1}}, {"cdsc", 9, {2}}},
            {1, 2, 3}},
        // The list keeps item order even when the primary comes later.
        PicturesCase{"PrimaryLaterInItemOrder",
                     3,
                     {{1, "hvc1"}, {2, "hvc1"}, {3, "hvc1"}},
                     {{"thmb", 2, {3}}},
                     {1, 3}},
        // The layers of an overlay are its inputs, not pictures of their own.
        PicturesCase{"OverlayLayers", 3, {{1, "hvc1"}, {2, "hvc1"}, {3, "iovl"}}, {{"dimg", 3, {1, 2}}}, {3}},
        // Item types that are no pictures, such as a video track's or unknown ones, are left out.
        PicturesCase{"OtherItemTypes", 1, {{1, "hvc1"}, {2, "unci"}, {3, "uri "}}, {}, {1}}),
    [](testing::TestParamInfo<PicturesCase> const& info) { return info.param.name; });

} // namespace
