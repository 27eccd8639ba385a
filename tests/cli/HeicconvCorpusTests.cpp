#include "InputCollector.hpp"
#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include "HEIC/OutputPath.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Whether standard error names the file among those not converted, in any of the forms heicconv uses.
bool NamedAsFailed(std::string const& err, std::string const& name) {
    return err.rfind("Failed to convert " + name + ": ", 0) == 0 ||
           err.find("\n  - " + name + ": ") != std::string::npos ||
           err.find("Failed to convert " + name + "\n") != std::string::npos;
}

TEST(HeicconvCorpus, TheWholeCorpusGivesOneOutputPerConvertedFileAndNamesEveryOtherOne) {
    if (!fs::exists(HEIC_CORPUS_DIR)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const run = ProcessRun::Run({HEIC_CORPUS_DIR, "-o", out.string(), "--quiet"});

    std::size_t failed = 0;
    std::size_t inputs = 0;
    for (auto const& entry : fs::recursive_directory_iterator(HEIC_CORPUS_DIR)) {
        std::string const extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension.empty() ||
            !InputCollector::IsCompatibleExtension(extension.substr(1))) {
            continue;
        }
        ++inputs;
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
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), inputs - failed)
        << "outputs that belong to no input";
    EXPECT_EQ(run.exitStatus, failed > 0 ? 1 : 0) << run.err;
}

} // namespace
