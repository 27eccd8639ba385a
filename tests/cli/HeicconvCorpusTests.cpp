#include "InputCollector.hpp"
#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include "HEIC/OutputPath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Whether standard error names the file among those not converted, in any of the forms heicconv uses.
bool NamedAsFailed(std::string const& err, std::string const& name) {
    return err.rfind("Failed to convert " + name + ": ", 0) == 0 ||
           err.find("\n  - " + name + ": ") != std::string::npos ||
           err.find("Failed to convert " + name + "\n") != std::string::npos;
}

// The output of a file's first picture, if the name is the output of one of its other pictures
// ("NAME-2.jpg" gives "NAME.jpg"); the name itself when it cannot be one.
std::string FirstPictureOutput(std::string const& name) {
    std::smatch match;
    static std::regex const numbered(R"((.*)-([0-9]+)(\.[a-z]+))");
    return std::regex_match(name, match, numbered) && std::stoi(match[2]) >= 2
               ? match[1].str() + match[3].str()
               : name;
}

// Every converted file has its output (files of several pictures one per picture, named NAME-2, NAME-3...
// after the first), every other one is named as failed.
TEST(HeicconvCorpus, TheWholeCorpusGivesOutputsForEveryConvertedFileAndNamesEveryOtherOne) {
    if (!fs::exists(HEIC_CORPUS_DIR)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const run = ProcessRun::Run({HEIC_CORPUS_DIR, "-o", out.string(), "--quiet"});

    std::size_t failed = 0;
    std::set<std::string> expected;
    for (auto const& entry : fs::recursive_directory_iterator(HEIC_CORPUS_DIR)) {
        std::string const extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension.empty() ||
            !InputCollector::IsCompatibleExtension(extension.substr(1))) {
            continue;
        }
        std::int32_t imageFormat = 0;
        std::int32_t videoFormat = 0;
        fs::path const output =
            HEIC::MakeOutputPath(entry.path().string(), out.string(), imageFormat, videoFormat);
        std::string const name = entry.path().filename().string();
        bool const named = NamedAsFailed(run.err, name);
        EXPECT_NE(fs::exists(output), named)
            << name
            << (named ? " is named as failed but has an output" : " has neither an output nor a failure");
        failed += named ? 1 : 0;
        if (!named) {
            expected.insert(output.filename().string());
        }
    }
    for (auto const& entry : fs::directory_iterator(out)) {
        std::string const name = entry.path().filename().string();
        EXPECT_TRUE(expected.contains(name) || expected.contains(FirstPictureOutput(name)))
            << name << " belongs to no converted input";
    }
    // The collection of three pictures gives three outputs; files of one picture give one.
    for (char const* name : {"pug-64x64-thumbnails-2.jpg", "pug-64x64-thumbnails-3.jpg"}) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
    EXPECT_FALSE(fs::exists(out / "pug-64x64-thumbnails-4.jpg"));
    EXPECT_FALSE(fs::exists(out / "nokia-grid-960x640-2.jpg"))
        << "a grid's tiles are not pictures of their own";
    EXPECT_EQ(run.exitStatus, failed > 0 ? 1 : 0) << run.err;
}

} // namespace
