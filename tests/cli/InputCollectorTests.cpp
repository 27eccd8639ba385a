/*
 * Checks how the inputs named on a command line become the list of files to convert. A file named
 * outright is kept whatever its extension, the content of a folder is filtered, and a path that
 * names nothing is refused. The tests build real files in a TestFolder and compare whole path
 * strings.
 */
#include "InputCollector.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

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

TEST(InputCollector, TakesNamedFilesAsTheyAreAndFoldersWalked) {
    TestFolder folder;
    std::string const notes = folder.Write("notes.txt").string();
    std::string const photo = folder.Write("photos/IMG_2.heic").string();
    std::string const later = folder.Write("photos/IMG_10.heic").string();
    folder.Write("photos/notes.txt");

    // Both notes.txt files have the same extension, yet only the one named itself stays. IMG_2
    // comes before IMG_10, so digits compare as numbers; plain text order would put IMG_10 first.
    EXPECT_EQ(InputCollector::Collect({notes, (folder.Path() / "photos").string()}),
              (std::vector<std::string>{notes, photo, later}));
}

TEST(InputCollector, RefusesAPathThatNamesNothing) {
    TestFolder folder;
    std::string const missing = (folder.Path() / "missing.heic").string();
    try {
        InputCollector::Collect({folder.Write("a.heic").string(), missing});
        FAIL() << "a missing input was accepted";
    } catch (InputCollector::MissingInput const& error) {
        EXPECT_EQ(std::string(error.what()), "No such file or folder: " + missing);
    }
    std::ostringstream err;
    // The reporting form throws nothing: the same text goes to the stream with the program's name
    // before it.
    EXPECT_EQ(InputCollector::CollectReporting({missing}, err), std::nullopt);
    EXPECT_EQ(err.str(), "heicconv: No such file or folder: " + missing + "\n");
}

} // namespace
