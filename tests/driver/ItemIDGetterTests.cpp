/*
 * Checks which item of a HEIC file is taken as the primary image and which as its thumbnail. A
 * table pairs corpus files with the expected item IDs, and one parameterized test opens the file
 * and asks both getters, or skips when the file is absent.
 */
#include "driver/ItemIDGetters.hpp"

#include "HEIC/File.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A thumbnail of 0 means that the primary image has none.
struct GetterCase {
    std::string file;
    unsigned primary;
    unsigned thumbnail;
};

// GoogleTest finds this through the argument's namespace and prints the file name in failures
// instead of the raw bytes of the struct.
void PrintTo(GetterCase const& getter, std::ostream* stream) {
    *stream << getter.file;
}

class ItemIDGetters : public testing::TestWithParam<GetterCase> {};

TEST_P(ItemIDGetters, PickThePrimaryImageAndItsThumbnail) {
    std::filesystem::path const path = std::filesystem::path(HEIC_CORPUS_DIR) / "images" / GetParam().file;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "corpus image missing: " << path;
    }
    HEIC::File const file{HEIC::Path(path.string())};
    EXPECT_EQ(HEIC::PrimaryItemGetter(file), GetParam().primary);
    EXPECT_EQ(HEIC::ThumbnailItemGetter(file), GetParam().thumbnail);
}

INSTANTIATE_TEST_SUITE_P(ItemIDGetterTests, ItemIDGetters,
                         testing::Values(
                             // Item 1 has thumbnails too, listed first: only the primary image's counts.
                             GetterCase{"pug-64x64-thumbnails.heic", 6, 8},
                             GetterCase{"nokia-autumn-1440x960.heic", 1002, 1005},
                             GetterCase{"iphone8plus-portrait-arrow.heic", 49, 50},
                             // Three thumbnails of the primary image: the first reference wins.
                             GetterCase{"sony-a7siii-10bit-422.hif", 5, 6},
                             // Item references, but only a metadata one.
                             GetterCase{"rainbow-451x461.heic", 1, 0}),
                         [](testing::TestParamInfo<GetterCase> const& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used instead of the file name with its dots and hyphens.
                             return "case" + std::to_string(info.index);
                         });

} // namespace
