/*
 * Checks which destination folders are accepted, using real files, links and permissions in a
 * fresh `TestFolder` for each test. `RefusalOf` calls `DestinationFolder::Check` and turns its
 * exception into a value, so the kind of problem and the exact text are compared in one step, and
 * `std::nullopt` means accepted. The fixture supplies two inputs in two separate folders, photos
 * and videos.
 */
#include "HEIC/DestinationFolder.hpp"
#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using HEIC::DestinationFolder;
using Problem = DestinationFolder::Problem;

constexpr char const* holdingText =
    "Please select a destination folder that does not contain any of the files to convert.";

// The problem and text the check refuses the folder with, or nothing when it accepts it.
struct Refusal {
    Problem problem;
    std::string text;
    // Compares both members, and also lets an optional refusal be compared with a plain one or
    // with `std::nullopt`.
    bool operator==(Refusal const&) const = default;
};

// Catches `Refused` alone, so another exception, such as a file system error, fails the test
// instead of passing for a refusal.
std::optional<Refusal> RefusalOf(std::string const& destination, std::vector<std::string> const& inputs,
                                 DestinationFolder::Rules rules) {
    try {
        DestinationFolder::Check(destination, inputs, rules);
        return std::nullopt;
    } catch (DestinationFolder::Refused const& refused) {
        return Refusal{refused.WhatIsWrong(), refused.what()};
    }
}

Refusal const holding{Problem::HoldsAnInput, holdingText};

class DestinationFolderTest : public ::testing::Test {
protected:
    // Must stay above `inputs`: members are initialised in this order, and the inputs are written
    // into this folder.
    TestFolder folder;
    std::vector<std::string> inputs{folder.Write("photos/a.heic").string(),
                                    folder.Write("videos/b.mov").string()};
};

TEST_F(DestinationFolderTest, RefusesTheFolderHoldingAnInputHoweverItIsSpelled) {
    fs::create_directory_symlink(folder.Path() / "videos", folder.Path() / "linked");
    // Four spellings that a comparison of texts would get wrong: plain, with a trailing slash, by
    // way of `..`, and through a link to the folder of the second input.
    std::string const spellings[] = {
        (folder.Path() / "photos").string(),
        (folder.Path() / "photos/").string(),
        (folder.Path() / "videos/../photos").string(),
        (folder.Path() / "linked").string(),
    };
    for (std::string const& destination : spellings) {
        EXPECT_EQ(RefusalOf(destination, inputs, {}), holding) << destination;
        EXPECT_TRUE(DestinationFolder::HoldsAnyOf(destination, inputs)) << destination;
    }
}

TEST_F(DestinationFolderTest, RefusesTheFolderAnInputLinksInto) {
    // The input is a symbolic link elsewhere whose target lies in the destination: its output would
    // replace the target.
    fs::create_directories(folder.Path() / "links");
    fs::create_symlink(folder.Path() / "photos/a.heic", folder.Path() / "links/a.heic");
    std::vector<std::string> const linked{(folder.Path() / "links/a.heic").string()};
    EXPECT_EQ(RefusalOf((folder.Path() / "photos").string(), linked, {}), holding);
    // The folder holding just the link is accepted: what counts is where the input's data lies.
    EXPECT_EQ(RefusalOf((folder.Path() / "links").string(), linked, {}), std::nullopt);
    EXPECT_FALSE(DestinationFolder::HoldsAnyOf((folder.Path() / "links").string(), linked));
}

TEST_F(DestinationFolderTest, AcceptsAParentOrASubFolderOfAnInputsFolder) {
    // The parent contains the inputs further down but not directly, and that is not enough for a
    // refusal.
    EXPECT_EQ(RefusalOf(folder.Path().string(), inputs, {}), std::nullopt);
    EXPECT_EQ(RefusalOf(folder.MakeFolder("photos/converted").string(), inputs, {}), std::nullopt);
}

TEST_F(DestinationFolderTest, RefusesAMissingFolderUnlessItMayBeCreated) {
    // Two levels are missing, so creating it has to make `out` as well.
    fs::path const missing = folder.Path() / "out/deeper";

    EXPECT_EQ(RefusalOf(missing.string(), inputs, {}),
              (Refusal{Problem::Missing, "The destination folder does not exist: " + missing.string()}));
    EXPECT_FALSE(fs::exists(missing));

    EXPECT_EQ(RefusalOf(missing.string(), inputs, {.createWhenMissing = true, .dryRun = true}), std::nullopt);
    EXPECT_FALSE(fs::exists(missing)) << "a dry run created the folder";

    // Comes last because it really creates the folder, and the checks above need it missing.
    EXPECT_EQ(RefusalOf(missing.string(), inputs, {.createWhenMissing = true}), std::nullopt);
    EXPECT_TRUE(fs::is_directory(missing));
}

TEST_F(DestinationFolderTest, RefusesAFile) {
    std::string const file = folder.Write("out").string();
    // Permission to create changes nothing here, since the name is already taken by a file.
    EXPECT_EQ(RefusalOf(file, inputs, {.createWhenMissing = true}),
              (Refusal{Problem::NotAFolder, "The destination is not a folder: " + file}));
}

// A folder nobody may write into: a locked folder of our own, or, for root (who may write anywhere),
// a process folder of /proc.
std::optional<fs::path> UnwritableFolder(TestFolder const& folder) {
    fs::path const locked = folder.MakeFolder("locked");
    // Replaces the permissions with read and enter for the owner, so nothing can be created
    // inside. The folder stays empty and can still be removed, as that depends on its parent.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (fs::path const& candidate : {locked, fs::path("/proc/1")}) {
        // Asks the system instead of reading the mode bits, because root passes this test for the
        // locked folder and then moves on to the second candidate.
        if (fs::is_directory(candidate) && access(candidate.c_str(), W_OK) != 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

TEST_F(DestinationFolderTest, RefusesAFolderThatCannotBeWritten) {
    std::optional<fs::path> const locked = UnwritableFolder(folder);
    if (!locked) {
        GTEST_SKIP() << "no folder on this machine refuses writing to this user";
    }
    EXPECT_EQ(
        RefusalOf(locked->string(), inputs, {}),
        (Refusal{Problem::NotWritable, "The destination folder cannot be written: " + locked->string()}));
    auto const uncreatable = RefusalOf((*locked / "sub").string(), inputs, {.createWhenMissing = true});
    // Has to stop the test here, as the lines below read the value.
    ASSERT_TRUE(uncreatable.has_value());
    EXPECT_EQ(uncreatable->problem, Problem::CannotBeCreated);
    // Matches the start of the message alone, leaving the rest of the text open.
    EXPECT_THAT(uncreatable->text, HasSubstr("Cannot create the destination folder"));
}

} // namespace
