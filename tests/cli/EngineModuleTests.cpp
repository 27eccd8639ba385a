/*
 * Loads the conversion engine as a shared object at run time and checks both outcomes. The real
 * engine runs the options it is given and writes to the caller's streams, while a file that is not
 * the engine makes the constructor throw.
 */
#include "EngineModule.hpp"
#include "ExitStatus.hpp"

#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns the constructor's message. "loaded" matches none of the expected failures, so a module
// accepted by mistake fails the comparison.
std::string LoadFailure(std::filesystem::path const& path) {
    try {
        EngineModule const engine(path);
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "loaded";
}

TEST(EngineModule, RunsTheCommandInTheModule) {
    Options options;
    // This mode needs no input file, so the test covers just the way into the module and back.
    options.mode = Options::Mode::Version;
    options.verbose = true;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(EngineModule(HEICCONV_ENGINE_PATH).Run(options, out, err), ExitStatus::Success);
    EXPECT_THAT(out.str(), StartsWith("libavformat "));
    EXPECT_THAT(out.str(), HasSubstr("\nlibavcodec "));
    EXPECT_EQ(err.str(), "");
}

TEST(EngineModule, RefusesWhatIsNotTheEngine) {
    TestFolder folder;
    struct Case {
        std::filesystem::path module;
        std::string failure;
    };
    // Only the start of each message is compared, which leaves room for details after it.
    Case const cases[] = {
        {folder.Path() / "missing.so",
         "Cannot load the conversion engine: " + (folder.Path() / "missing.so").string()},
        {folder.Write("text.so", "not a shared object"), "Cannot load the conversion engine: "},
        // A shared object that loads, but without the engine's entry.
        {"libc.so.6", "Not the conversion engine of heicconv: libc.so.6"},
    };
    for (Case const& refused : cases) {
        EXPECT_THAT(LoadFailure(refused.module), StartsWith(refused.failure)) << refused.module;
    }
}

} // namespace
