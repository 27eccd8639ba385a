/*
 * Checks the path class in two halves: splitting a text into name and extension, which needs no
 * files, and reading times, copying and removing, which work on real files in a temporary folder.
 * The text half is driven by tables and also covers the free function that takes a file name after
 * either kind of separator. The file half also tries missing files and an unusable destination,
 * where calls must fail quietly or return false.
 */
#include "HEIC/Path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct ParseCase {
    std::string text;
    std::string name;
    std::string extension;
};

class PathParsing : public testing::TestWithParam<ParseCase> {};

// The full text must come back unchanged, even where it holds ./ or ../ parts.
TEST_P(PathParsing, SplitsNameAndExtension) {
    HEIC::Path const path(GetParam().text);
    EXPECT_EQ(path.GetPath(), GetParam().text);
    EXPECT_EQ(path.GetName(), GetParam().name);
    EXPECT_EQ(path.GetExtension(), GetParam().extension);
}

// The extension is whatever follows the last dot of the name, without the dot. A dot in a folder
// name does not count, so /a/b.c/file has none. For .profile it is profile, unlike
// std::filesystem, which sees no extension there. A path ending in a separator has neither name
// nor extension.
INSTANTIATE_TEST_SUITE_P(PathTests, PathParsing,
                         testing::Values(ParseCase{"/a/b/IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC"},
                                         // A bare file name, as a command line gives it, is all name.
                                         ParseCase{"IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC"},
                                         ParseCase{"/a/b.c/file", "file", ""}, ParseCase{"/a/b/", "", ""},
                                         ParseCase{"/home/user/.profile", ".profile", "profile"},
                                         ParseCase{"/in/photo.tar.heic", "photo.tar.heic", "heic"},
                                         ParseCase{"/in/trailing.", "trailing.", ""},
                                         ParseCase{"./../x.mov", "x.mov", "mov"}, ParseCase{"", "", ""}),
                         [](testing::TestParamInfo<ParseCase> const& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(PathTests, DefaultIsTheEmptyPath) {
    HEIC::Path const path;
    EXPECT_EQ(path.GetPath(), "");
    EXPECT_EQ(path.GetName(), "");
    EXPECT_EQ(path.GetExtension(), "");
}

TEST(PathTests, CopiesKeepAllThreeTexts) {
    HEIC::Path const original("/a/b/c.heic");
    HEIC::Path copy(original);
    EXPECT_EQ(copy.GetName(), "c.heic");
    // Assigning to the copy must replace its extension too, and must leave the original as it was.
    copy = HEIC::Path("/x/y.mov");
    EXPECT_EQ(copy.GetExtension(), "mov");
    EXPECT_EQ(original.GetPath(), "/a/b/c.heic");
}

struct NameCase {
    std::string text;
    std::string name;
};

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, TakeTheTextAfterTheLastSeparator) {
    EXPECT_EQ(HEIC::FileNameOf(GetParam().text), GetParam().name);
}

// Slash and backslash both separate, even mixed in one text: in a/b\c the backslash comes last, so
// the name is c.
INSTANTIATE_TEST_SUITE_P(PathTests, FileNames,
                         testing::Values(NameCase{"C:\\dir\\x.heic", "x.heic"}, NameCase{"x", "x"},
                                         NameCase{"/a/b/c.mov", "c.mov"}, NameCase{"a/b\\c", "c"},
                                         NameCase{"/a/b/", ""}, NameCase{"", ""}),
                         [](testing::TestParamInfo<NameCase> const& info) {
                             return "case" + std::to_string(info.index);
                         });

// A fresh folder per test, removed afterwards.
class PathFiles : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("PathTests-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Replaces the content of an existing file, and binary mode keeps the bytes as given.
    std::string Write(std::string const& name, std::string const& bytes) const {
        std::string const path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as an empty string, just as an empty file does.
    static std::string Read(std::string const& path) {
        std::ifstream input(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder;
};

TEST_F(PathFiles, TimesOfAMissingFileAreZero) {
    HEIC::Path const missing((folder / "missing.heic").string());
    EXPECT_EQ(missing.CreationTime(), 0);
    EXPECT_EQ(missing.ModificationTime(), 0);
    // Setting a time on a missing file must neither throw nor create it.
    missing.SetModificationTime(1000);
    missing.SetCreationTime(1000);
    EXPECT_FALSE(std::filesystem::exists(missing.GetPath()));
}

TEST_F(PathFiles, SetsTheModificationTimeInWholeSeconds) {
    HEIC::Path const file(Write("a.jpg", "data"));
    file.SetModificationTime(1'500'000'000);
    EXPECT_EQ(file.ModificationTime(), 1'500'000'000);
    // No exact creation time can be expected, so the test asks just for one that is not zero.
    EXPECT_NE(file.CreationTime(), 0);
}

TEST_F(PathFiles, SettingTheCreationTimeKeepsTheModificationTime) {
    HEIC::Path const file(Write("a.jpg", "data"));
    // Set first, so that the creation time set next has a known value it could disturb.
    file.SetModificationTime(1'600'000'000);
    file.SetCreationTime(1'000'000'000);
    EXPECT_EQ(file.ModificationTime(), 1'600'000'000);
}

TEST_F(PathFiles, CopyToCopiesEveryByte) {
    // Larger than one copy buffer, with NUL bytes in it.
    std::string bytes(200'000, '\0');
    // The values run through all 256 bytes before they repeat, since 7 and 256 share no factor.
    // Index 37 gives 259, which is stored as byte 3, and NUL bytes fall at 0, 256, 512 and so on.
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<char>(index * 7);
    }
    HEIC::Path const source(Write("source.mov", bytes));
    HEIC::Path const destination(Write("destination.mov", "older and longer content than nothing"));
    EXPECT_TRUE(source.CopyTo(destination));
    EXPECT_EQ(Read(destination.GetPath()), bytes);

    // The destination now holds 200,000 bytes, so copying an empty file shows that old content is
    // cut off and not merely overwritten from the start.
    HEIC::Path const empty(Write("empty.mov", ""));
    EXPECT_TRUE(empty.CopyTo(destination));
    EXPECT_EQ(Read(destination.GetPath()), "");
}

TEST_F(PathFiles, CopyFromAMissingSourceFailsAndKeepsTheDestination) {
    HEIC::Path const missing((folder / "missing.mov").string());
    HEIC::Path const destination(Write("destination.mov", "keep me"));
    // The source has to be opened before the destination is emptied, or its old content would be
    // lost to a copy that cannot happen.
    EXPECT_FALSE(missing.CopyTo(destination));
    EXPECT_EQ(Read(destination.GetPath()), "keep me");
}

TEST_F(PathFiles, CopyIntoAFolderThatCannotBeWrittenFails) {
    HEIC::Path const source(Write("source.mov", "bytes"));
    // A regular file where a folder should be stops even a privileged user.
    std::string const notAFolder = Write("plain-file", "");
    EXPECT_FALSE(source.CopyTo(HEIC::Path(notAFolder + "/copy.mov")));
}

TEST_F(PathFiles, RemoveDeletesTheFile) {
    HEIC::Path const file(Write("a.jpg", "data"));
    file.Remove();
    EXPECT_FALSE(std::filesystem::exists(file.GetPath()));
    // Removing a file that is already gone, or an empty path as in the next step, must pass
    // without an exception.
    file.Remove();
    HEIC::Path().Remove();
}

} // namespace
