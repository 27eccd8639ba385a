/*
 * Checks that a HEIC::VideoFile which is only built, asked for its path and destroyed leaves the
 * disk alone. One test compares times and content of an existing file, the other uses a path with
 * no file behind it.
 */
#include "HEIC/VideoFile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy every byte, whitespace included; a file that can't be opened
    // gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VideoFileTests, ConstructingAndDestroyingLeavesTheFileUntouched) {
    std::filesystem::path const file = std::filesystem::temp_directory_path() / "video-file-test-clip.mov";
    std::ofstream(file, std::ios::binary) << "not really a movie";
    // Times in the past, so that any read or write would show as a change.
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    {
        // The inner block makes the destructor run before the second stat, so its effects are
        // checked too.
        HEIC::VideoFile const video{HEIC::Path(file.string())};
        EXPECT_EQ(video.GetPath(), file.string());
    }

    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    // The content is read only after the times are compared, since reading can itself move the
    // access time.
    EXPECT_EQ(ReadAll(file), "not really a movie");
    std::filesystem::remove(file);
}

TEST(VideoFileTests, AMissingFileIsNeitherNeededNorCreated) {
    std::filesystem::path const file = std::filesystem::temp_directory_path() / "video-file-test-missing.mov";
    // Clears a leftover of an earlier run; removing a file that isn't there is no error.
    std::filesystem::remove(file);
    {
        HEIC::VideoFile const video{HEIC::Path(file.string())};
        EXPECT_EQ(video.GetPath(), file.string());
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
