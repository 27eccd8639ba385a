/*
 * Puts destinations and rules through DestinationCheck and compares one decision in two forms: the
 * text from Refusal() and the yes or no with a printed message from IsRefused(). A TestFolder
 * supplies real files and folders for the check to look at.
 */
#include "DestinationCheck.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The library decides (its own suite covers every case); the command says it in its words.
TEST(DestinationCheck, ReportsARefusalInTheCommandsWords) {
    TestFolder folder;
    std::vector<std::string> const inputs{folder.Write("photos/a.heic").string()};
    // Only a name: nothing creates this folder, and the last check relies on that.
    std::string const missing = (folder.Path() / "out").string();
    struct Case {
        std::string destination;
        DestinationCheck::Rules rules;
        // Empty when the destination is accepted.
        std::optional<std::string> refusal;
    };
    Case const cases[] = {
        {missing, {}, "The destination folder does not exist: " + missing + " (--mkdir creates it)"},
        {(folder.Path() / "photos").string(),
         {},
         "Please select a destination folder that does not contain any of the files to convert."},
        {folder.Write("file").string(),
         {},
         "The destination is not a folder: " + (folder.Path() / "file").string()},
        {missing, {.createWhenMissing = true, .dryRun = true}, std::nullopt},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(DestinationCheck::Refusal(c.destination, inputs, c.rules), c.refusal) << c.destination;
        std::ostringstream err;
        EXPECT_EQ(DestinationCheck::IsRefused(c.destination, inputs, c.rules, err), c.refusal.has_value());
        // The printed form adds the program's name and a line end, and prints nothing for an
        // accepted destination.
        EXPECT_EQ(err.str(), c.refusal ? "heicconv: " + *c.refusal + "\n" : "");
    }
    EXPECT_FALSE(fs::exists(missing)) << "a dry run created the folder";
}

} // namespace
