#include "InputCollector.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(InputCollector, CompatibleExtensionsInAnyCase) {
    struct Case {
        char const* extension;
        bool compatible;
    };
    Case const cases[] = {{"heic", true},   {"HEIC", true},  {"Heif", true}, {"hif", true},  {"mov", true},
                          {"MOV", true},    {"Mp4", true},   {"jpg", true},  {"JPEG", true}, {"png", true},
                          {"avif", true},   {"AVIF", true},  {"txt", false}, {"gif", false}, {"", false},
                          {"heics", false}, {"avifs", false}};
    for (Case const& c : cases) {
        EXPECT_EQ(InputCollector::IsCompatibleExtension(c.extension), c.compatible) << c.extension;
    }
}

TEST(InputCollector, WalksFoldersRecursivelyTakingOnlyCompatibleFilesInAStableOrder) {
    TestFolder folder;
    for (char const* name : {"b.HEIC", "a.heic", "notes.txt", "README", "sub/c.MoV", "sub/deeper/d.jpeg",
                             "sub/deeper/e.Mp4", "sub/f.gif", "g.png", "h.hif", "i.heif", "j.AVIF"}) {
        folder.Write(name);
    }
    folder.MakeFolder("empty.heic");

    std::vector<std::string> const files = InputCollector::Collect({folder.Path().string()});

    fs::path const root = folder.Path();
    std::vector<std::string> const expected{
        (root / "a.heic").string(),          (root / "b.HEIC").string(),
        (root / "g.png").string(),           (root / "h.hif").string(),
        (root / "i.heif").string(),          (root / "j.AVIF").string(),
        (root / "sub/c.MoV").string(),       (root / "sub/deeper/d.jpeg").string(),
        (root / "sub/deeper/e.Mp4").string()};
    EXPECT_EQ(files, expected);
}

TEST(InputCollector, TakesANamedFileWhateverItsExtensionAndMakesPathsAbsolute) {
    TestFolder folder;
    folder.Write("notes.txt");
    folder.Write("IMG_1.HEIC");
    fs::path const previous = fs::current_path();
    fs::current_path(folder.Path());

    std::vector<std::string> const files = InputCollector::Collect({"notes.txt", "./IMG_1.HEIC"});

    fs::current_path(previous);
    EXPECT_EQ(files, (std::vector<std::string>{(folder.Path() / "notes.txt").string(),
                                               (folder.Path() / "IMG_1.HEIC").string()}));
}

TEST(InputCollector, TakesAFileOnceHoweverOftenItIsNamed) {
    TestFolder folder;
    fs::path const photo = folder.Write("photos/a.heic");
    folder.Write("photos/b.heic");
    fs::create_symlink(photo, folder.Path() / "link.heic");

    std::vector<std::string> const files =
        InputCollector::Collect({photo.string(), (folder.Path() / "photos").string(), photo.string(),
                                 (folder.Path() / "link.heic").string()});

    EXPECT_EQ(files, (std::vector<std::string>{photo.string(), (folder.Path() / "photos/b.heic").string()}));
}

TEST(InputCollector, DoesNotFollowAFolderLinkBackUpTheTree) {
    TestFolder folder;
    folder.Write("a.heic");
    fs::create_directory_symlink(folder.Path(), folder.Path() / "loop");

    EXPECT_EQ(InputCollector::Collect({folder.Path().string()}),
              std::vector<std::string>{(folder.Path() / "a.heic").string()});
}

TEST(InputCollector, RefusesAPathThatNamesNothing) {
    TestFolder folder;
    std::string const missing = (folder.Path() / "missing.heic").string();
    try {
        InputCollector::Collect({missing});
        FAIL() << "a missing input was accepted";
    } catch (InputCollector::MissingInput const& error) {
        EXPECT_EQ(std::string(error.what()), "No such file or folder: " + missing);
    }
}

} // namespace
