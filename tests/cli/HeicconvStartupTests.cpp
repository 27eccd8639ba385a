// heicconv starts as a small front; the conversion engine, with FFmpeg and the other media libraries, is a
// module it loads only for the commands that read a file.

#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string const versionLine = "heicconv " HEIC_VERSION_TEXT "\n";

TEST(HeicconvStartup, VersionIsTheProgramsAndWithVerboseAlsoFFmpegsInUse) {
    ProcessRun const plain = ProcessRun::Run({"--version"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(plain.out, versionLine);

    ProcessRun const verbose = ProcessRun::Run({"--version", "--verbose"});
    EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
    EXPECT_THAT(verbose.out, StartsWith(versionLine));
    for (char const* library : {"libavformat ", "libavcodec ", "libavfilter ", "libswscale ", "libavutil "}) {
        EXPECT_THAT(verbose.out, HasSubstr(std::string("\n") + library)) << library;
    }
}

// What the dynamic loader maps when heicconv starts, as ldd lists it.
TEST(HeicconvStartup, TheProgramLoadsNoneOfTheMediaLibrariesAtStart) {
    ProcessRun const traced =
        ProcessRun::RunProgram(HEICCONV_PATH, {"--version"}, {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    ASSERT_THAT(traced.out, HasSubstr("libc.so.6")) << "the loader listed nothing";
    for (char const* library : {"libavformat", "libavcodec", "libavfilter", "libswscale", "libavutil",
                                "libexiv2", "liblcms2", "libpng", "libjpeg", "libuuid", "libz."}) {
        EXPECT_THAT(traced.out, Not(HasSubstr(library)));
    }
}

// A file manager or a script may start heicconv through a link in another folder.
TEST(HeicconvStartup, ThroughASymbolicLinkTheProgramStillFindsItsEngine) {
    TestFolder folder;
    fs::path const link = folder.Path() / "heicconv";
    fs::create_symlink(HEICCONV_PATH, link);
    ProcessRun const run = ProcessRun::RunProgram(link.string(), {"--version", "--verbose"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nlibavcodec "));
}

// A copy of the program without its engine beside it: what needs no file still works, and every command
// that does says what is missing and fails.
TEST(HeicconvStartup, WithoutItsEngineOnlyTheCommandsThatReadFilesFail) {
    TestFolder folder;
    fs::path const program = folder.Path() / "bin" / "heicconv";
    fs::create_directories(program.parent_path());
    fs::copy_file(HEICCONV_PATH, program);
    fs::path const photo = folder.Write("in/a.heic");
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const help = ProcessRun::RunProgram(program.string(), {"--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_THAT(help.out, StartsWith("Usage: heicconv "));
    ProcessRun const version = ProcessRun::RunProgram(program.string(), {"--version"});
    EXPECT_EQ(version.exitStatus, 0) << version.err;
    EXPECT_EQ(version.out, versionLine);

    std::vector<std::string> const commands[] = {
        {photo.string(), "-o", out.string()},
        {"--thumbnail", photo.string(), "--output-file", (out / "a.png").string()},
        {"--info", photo.string()},
        {"--version", "--verbose"},
    };
    for (std::vector<std::string> const& arguments : commands) {
        ProcessRun const run = ProcessRun::RunProgram(program.string(), arguments);
        EXPECT_EQ(run.exitStatus, 1) << arguments.front();
        EXPECT_THAT(run.err, StartsWith("heicconv: Cannot load the conversion engine: "))
            << arguments.front();
        EXPECT_THAT(run.err, HasSubstr("heicconv-engine.so")) << arguments.front();
    }
    EXPECT_TRUE(fs::is_empty(out));
}

} // namespace
