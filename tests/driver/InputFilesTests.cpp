/*
 * Checks how paths given by a user become a list of files to convert: folders are walked
 * recursively, duplicates and links are resolved, and the rest is sorted into missing and unusable
 * paths. Tests build small trees in a temporary folder, collect from them and compare whole lists,
 * so order counts as well as content. Two further tests look directly at the helpers for natural
 * ordering and for the identity of a file.
 */
#include "HEIC/InputFiles.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using HEIC::InputFiles;
using Named = InputFiles::NamedFiles;

// Returns just the accepted files; tests that care about missing or unusable paths call Collect
// themselves.
std::vector<std::string> FilesFound(std::vector<std::string> const& paths, Named named = Named::AsTheyAre) {
    return InputFiles::Collect(paths, named).files;
}

TEST(InputFiles, WalksFoldersRecursivelyTakingOnlyCompatibleFilesInAStableOrder) {
    TestFolder folder;
    // Nine of these twelve names are expected back: the text file, the one without an extension
    // and the GIF are passed over. The mixed case shows that extensions match in any case.
    for (char const* name : {"b.HEIC", "a.heic", "notes.txt", "README", "sub/c.MoV", "sub/deeper/d.jpeg",
                             "sub/deeper/e.Mp4", "sub/f.gif", "g.png", "h.hif", "i.heif", "j.AVIF"}) {
        folder.Write(name);
    }
    // A folder whose name ends like a photo must not be listed as a file.
    folder.MakeFolder("empty.heic");

    std::vector<std::string> const files = FilesFound({folder.Path().string()});

    fs::path const root = folder.Path();
    std::vector<std::string> const expected{
        (root / "a.heic").string(),          (root / "b.HEIC").string(),
        (root / "g.png").string(),           (root / "h.hif").string(),
        (root / "i.heif").string(),          (root / "j.AVIF").string(),
        (root / "sub/c.MoV").string(),       (root / "sub/deeper/d.jpeg").string(),
        (root / "sub/deeper/e.Mp4").string()};
    EXPECT_EQ(files, expected);
}

TEST(InputFiles, TakesANamedFileWhateverItsExtensionAndMakesPathsAbsolute) {
    TestFolder folder;
    folder.Write("notes.txt");
    folder.Write("IMG_1.HEIC");
    fs::path const previous = fs::current_path();
    // Relative paths are resolved against the current folder, which belongs to the whole process.
    fs::current_path(folder.Path());

    std::vector<std::string> const files = FilesFound({"notes.txt", "./IMG_1.HEIC"});

    // Restored before the checks and before the temporary folder goes away, so later tests do not
    // start in a deleted folder.
    fs::current_path(previous);
    EXPECT_EQ(files, (std::vector<std::string>{(folder.Path() / "notes.txt").string(),
                                               (folder.Path() / "IMG_1.HEIC").string()}));
}

TEST(InputFiles, TakesAFileOnceHoweverOftenItIsNamed) {
    TestFolder folder;
    fs::path const photo = folder.Write("photos/a.heic");
    folder.Write("photos/b.heic");
    fs::create_symlink(photo, folder.Path() / "link.heic");

    // The photo arrives four ways: by name, through its folder, by name again and through a link.
    // The first mention decides both its position and its spelling, so the link's path does not
    // appear.
    std::vector<std::string> const files =
        FilesFound({photo.string(), (folder.Path() / "photos").string(), photo.string(),
                    (folder.Path() / "link.heic").string()});

    EXPECT_EQ(files, (std::vector<std::string>{photo.string(), (folder.Path() / "photos/b.heic").string()}));
}

TEST(InputFiles, DoesNotFollowAFolderLinkBackUpTheTree) {
    TestFolder folder;
    folder.Write("a.heic");
    // The link points to the folder that contains it. Following it would find the same photo again
    // as loop/a.heic, loop/loop/a.heic and so on.
    fs::create_directory_symlink(folder.Path(), folder.Path() / "loop");

    EXPECT_EQ(FilesFound({folder.Path().string()}),
              std::vector<std::string>{(folder.Path() / "a.heic").string()});
}

TEST(InputFiles, ReportsWhatCannotBeTakenAndGoesOn) {
    TestFolder folder;
    fs::path const photo = folder.Write("photos/a.heic");
    folder.MakeFolder("photos/folder.heic");
    std::string const missing = (folder.Path() / "missing.heic").string();

    // The missing path comes first, so the photo in the result shows that collecting went on after
    // it.
    InputFiles::Found const found =
        InputFiles::Collect({missing, (folder.Path() / "photos").string()}, Named::AsTheyAre);

    EXPECT_EQ(found.files, std::vector<std::string>{photo.string()});
    EXPECT_EQ(found.missing, std::vector<std::string>{missing});
    // A folder named like a photo is reported, not silently passed over.
    EXPECT_EQ(found.unusable, std::vector<std::string>{(folder.Path() / "photos/folder.heic").string()});
}

// The command line takes what the user named; a drop carries whatever was selected, so there a named file
// is taken as a folder's files are.
TEST(InputFiles, TakesNamedFilesAsTheyAreOrLikeFolderFiles) {
    TestFolder folder;
    fs::path const photo = folder.Write("IMG_1.HEIC");
    fs::path const notes = folder.Write("notes.txt");
    fs::path const pipe = folder.Path() / "pipe.heic";
    // A named pipe is neither a regular file nor a folder, yet its extension is one that would be
    // accepted.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> const named{notes.string(), photo.string(), pipe.string()};

    InputFiles::Found const asTheyAre = InputFiles::Collect(named, Named::AsTheyAre);
    EXPECT_EQ(asTheyAre.files, named);
    EXPECT_TRUE(asTheyAre.unusable.empty());

    InputFiles::Found const likeFolderFiles = InputFiles::Collect(named, Named::LikeFolderFiles);
    // The two rejected paths are treated differently: notes.txt is dropped without a report
    // because of its extension, while the pipe has a fitting extension and is therefore listed as
    // unusable.
    EXPECT_EQ(likeFolderFiles.files, std::vector<std::string>{photo.string()});
    EXPECT_EQ(likeFolderFiles.unusable, std::vector<std::string>{pipe.string()});
}

TEST(InputFiles, ListsAFolderInTheOrderFileManagersUse) {
    TestFolder folder;
    std::vector<std::string> expected;
    // Digits count as a number and letter case is ignored: 3 comes before 10, 020 counts as 20 and
    // lies between 10 and 100, and img_3b follows IMG_3. Plain byte order would put IMG_020 first.
    for (char const* name : {"IMG_1.heic", "img_2.heic", "IMG_3.heic", "img_3b.heic", "IMG_10.heic",
                             "IMG_020.heic", "IMG_100.heic", "Z.heic"}) {
        expected.push_back((folder.Path() / name).string());
    }
    // Written in an order of their own, so that the folder's order is not the natural one by chance.
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // With eight names, steps of three visit 0, 3, 6, 1, 4, 7, 2, 5. Three and eight share no
        // factor, so every name is written once.
        folder.Write(fs::path(expected[(index * 3) % expected.size()]).filename().string());
    }

    EXPECT_EQ(FilesFound({folder.Path().string()}), expected);
}

TEST(InputFiles, NaturalOrderIsAStrictOrder) {
    struct Case {
        char const* first;
        char const* second;
        bool before;
    };
    // Pairs are tried in both directions, and an equal pair must give false, as sorting requires.
    // Names that differ only in case or leading zeros still need an order: A goes before a, and
    // x01 before x1.
    Case const cases[] = {{"IMG_2", "IMG_10", true}, {"IMG_10", "IMG_2", false},
                          {"a", "B", true},          {"B", "a", false},
                          {"a", "a", false},         {"A", "a", true},
                          {"x01", "x1", true},       {"x1", "x01", false},
                          {"x9", "x9a", true},       {"", "a", true},
                          {"a", "", false}};
    for (Case const& c : cases) {
        EXPECT_EQ(InputFiles::NaturallyBefore(c.first, c.second), c.before) << c.first << " / " << c.second;
    }
}

TEST(InputFiles, IdentifiesAFileByWhereItReallyIs) {
    TestFolder folder;
    fs::path const photo = folder.Write("photos/a.heic");
    fs::create_directory_symlink(folder.Path() / "photos", folder.Path() / "linked");

    EXPECT_EQ(InputFiles::Identity((folder.Path() / "linked/a.heic").string()),
              InputFiles::Identity(photo.string()));
    EXPECT_EQ(InputFiles::Identity((folder.Path() / "photos/../photos/a.heic").string()),
              InputFiles::Identity(photo.string()));
    // The second photo was not created, so a path without a file must also get an identity, and
    // one that differs from its neighbour's.
    EXPECT_NE(InputFiles::Identity((folder.Path() / "photos/b.heic").string()),
              InputFiles::Identity(photo.string()));
}

} // namespace
