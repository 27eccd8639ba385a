#include "imageoutput/ImageOutcome.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// A writer of a megabyte, more than any stream buffers before it writes.
bool WriteMegabyte(std::FILE* file) {
    std::vector<char> const bytes(1 << 20, 'x');
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A failure says why in the system's words: a folder that is not there, a full disk.
TEST(WriteOutputFile, AFailureKeepsItsCause) {
    struct Case {
        char const* path;
        char const* text;
    };
    for (Case const& c :
         {Case{"/nonexistent-folder/photo.jpg", "Could not open output file: No such file or directory"},
          Case{"/dev/full", "Could not write output file: No space left on device"}}) {
        HEIC::WriteResult const result = HEIC::WriteOutputFile(HEIC::Path(c.path), WriteMegabyte);
        EXPECT_FALSE(result.Written()) << c.path;
        EXPECT_EQ(result.FailureText(), c.text);
    }
}

TEST(WriteOutputFile, AWriterThatGivesUpFailsWithoutASystemCause) {
    std::filesystem::path const path =
        std::filesystem::temp_directory_path() / ("ImageOutcomeTests-" + std::to_string(::getpid()) + ".jpg");
    HEIC::WriteResult const result =
        HEIC::WriteOutputFile(HEIC::Path(path.string()), [](std::FILE*) { return false; });
    EXPECT_FALSE(result.Written());
    EXPECT_EQ(result.FailureText(), "Could not write output file");
    EXPECT_TRUE(HEIC::WriteOutputFile(HEIC::Path(path.string()), WriteMegabyte).Written());
    EXPECT_EQ(std::filesystem::file_size(path), 1u << 20);
    std::filesystem::remove(path);
}

} // namespace
