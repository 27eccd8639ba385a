#include "DestinationCheck.hpp"
#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char const* holdingText =
    "Please select a destination folder that does not contain any of the files to convert.";

class DestinationCheckTest : public ::testing::Test {
protected:
    TestFolder folder;
    std::vector<std::string> inputs{folder.Write("photos/a.heic").string(),
                                    folder.Write("videos/b.mov").string()};
};

TEST_F(DestinationCheckTest, RefusesTheFolderHoldingAnInputHoweverItIsSpelled) {
    fs::create_directory_symlink(folder.Path() / "videos", folder.Path() / "linked");
    std::string const spellings[] = {
        (folder.Path() / "photos").string(),
        (folder.Path() / "photos/").string(),
        (folder.Path() / "videos/../photos").string(),
        (folder.Path() / "linked").string(),
    };
    for (std::string const& destination : spellings) {
        EXPECT_EQ(DestinationCheck::Refusal(destination, inputs, {}), holdingText) << destination;
    }
}

TEST_F(DestinationCheckTest, RefusesTheFolderAnInputLinksInto) {
    // The input is a symbolic link elsewhere whose target lies in the destination: its output would
    // replace the target.
    fs::create_directories(folder.Path() / "links");
    fs::create_symlink(folder.Path() / "photos/a.heic", folder.Path() / "links/a.heic");
    std::vector<std::string> const linked{(folder.Path() / "links/a.heic").string()};
    EXPECT_EQ(DestinationCheck::Refusal((folder.Path() / "photos").string(), linked, {}), holdingText);
    EXPECT_EQ(DestinationCheck::Refusal((folder.Path() / "links").string(), linked, {}), std::nullopt);
}

TEST_F(DestinationCheckTest, AcceptsAParentOrASubFolderOfAnInputsFolder) {
    EXPECT_EQ(DestinationCheck::Refusal(folder.Path().string(), inputs, {}), std::nullopt);
    EXPECT_EQ(DestinationCheck::Refusal(folder.MakeFolder("photos/converted").string(), inputs, {}),
              std::nullopt);
}

TEST_F(DestinationCheckTest, RefusesAMissingFolderUnlessItMayBeCreated) {
    fs::path const missing = folder.Path() / "out/deeper";

    EXPECT_THAT(DestinationCheck::Refusal(missing.string(), inputs, {}).value_or(""),
                HasSubstr("does not exist: " + missing.string()));
    EXPECT_FALSE(fs::exists(missing));

    EXPECT_EQ(
        DestinationCheck::Refusal(missing.string(), inputs, {.createWhenMissing = true, .dryRun = true}),
        std::nullopt);
    EXPECT_FALSE(fs::exists(missing)) << "a dry run created the folder";

    EXPECT_EQ(DestinationCheck::Refusal(missing.string(), inputs, {.createWhenMissing = true}), std::nullopt);
    EXPECT_TRUE(fs::is_directory(missing));
}

TEST_F(DestinationCheckTest, RefusesAFile) {
    std::string const file = folder.Write("out").string();
    EXPECT_THAT(DestinationCheck::Refusal(file, inputs, {.createWhenMissing = true}).value_or(""),
                HasSubstr("not a folder"));
}

// A folder nobody may write into: a locked folder of our own, or, for root (who may write anywhere),
// a process folder of /proc.
std::optional<fs::path> UnwritableFolder(TestFolder const& folder) {
    fs::path const locked = folder.MakeFolder("locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (fs::path const& candidate : {locked, fs::path("/proc/1")}) {
        if (fs::is_directory(candidate) && access(candidate.c_str(), W_OK) != 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

TEST_F(DestinationCheckTest, RefusesAFolderThatCannotBeWritten) {
    std::optional<fs::path> const locked = UnwritableFolder(folder);
    if (!locked) {
        GTEST_SKIP() << "no folder on this machine refuses writing to this user";
    }
    EXPECT_THAT(DestinationCheck::Refusal(locked->string(), inputs, {}).value_or(""),
                HasSubstr("cannot be written: " + locked->string()));
    EXPECT_THAT(DestinationCheck::Refusal((*locked / "sub").string(), inputs, {.createWhenMissing = true})
                    .value_or(""),
                HasSubstr("Cannot create the destination folder"));
}

} // namespace
