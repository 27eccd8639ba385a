#include "driver/TemporaryOutput.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

class TemporaryOutputTests : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("TemporaryOutputTests-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string In(std::string const& name) const { return (folder / name).string(); }
    static void Write(std::string const& path, std::string const& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(std::string const& path) {
        std::ifstream input(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    }
    std::size_t FilesInFolder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                      std::filesystem::directory_iterator()));
    }

    std::filesystem::path folder;
};

TEST_F(TemporaryOutputTests, TemporaryIsAHiddenSiblingWithTheSameExtension) {
    HEIC::TemporaryOutput const first(HEIC::Path(In("IMG_1.jpg")));
    HEIC::TemporaryOutput const second(HEIC::Path(In("IMG_1.jpg")));
    HEIC::Path const& temporary = first.GetTemporaryPath();
    EXPECT_EQ(std::filesystem::path(temporary.GetPath()).parent_path(), folder);
    EXPECT_EQ(temporary.GetName().rfind(".IMG_1.jpg.", 0), 0u) << temporary.GetName();
    EXPECT_EQ(temporary.GetExtension(), "jpg");
    EXPECT_NE(temporary.GetPath(), second.GetTemporaryPath().GetPath());
    EXPECT_EQ(first.GetFinalPath().GetPath(), In("IMG_1.jpg"));
}

TEST_F(TemporaryOutputTests, CommitReplacesTheFinalFileWithTheCompleteOne) {
    Write(In("clip.mov"), "the old video");
    {
        HEIC::TemporaryOutput output(HEIC::Path(In("clip.mov")));
        Write(output.GetTemporaryPath().GetPath(), "the new video");
        EXPECT_EQ(Read(In("clip.mov")), "the old video");
        output.Commit();
    }
    EXPECT_EQ(Read(In("clip.mov")), "the new video");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(TemporaryOutputTests, AnUncommittedOutputLeavesTheFolderAsItWas) {
    Write(In("clip.mov"), "the old video");
    {
        HEIC::TemporaryOutput output(HEIC::Path(In("clip.mov")));
        Write(output.GetTemporaryPath().GetPath(), "half a vid");
    }
    EXPECT_EQ(Read(In("clip.mov")), "the old video");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(TemporaryOutputTests, ACommitThatCannotMoveThrowsAndRemovesTheTemporary) {
    std::filesystem::create_directories(In("taken.jpg"));
    std::filesystem::create_directories(In("taken.jpg/inside"));
    {
        HEIC::TemporaryOutput output(HEIC::Path(In("taken.jpg")));
        Write(output.GetTemporaryPath().GetPath(), "picture");
        try {
            output.Commit();
            FAIL() << "moved a file onto a folder";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot move the output into place: " + In("taken.jpg"));
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(In("taken.jpg/inside")));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(TemporaryOutputTests, CallerChosenTemporaryName) {
    HEIC::TemporaryOutput output(HEIC::Path(In("clip.mp4")), HEIC::Path(In("clip.mp4.working.mov")));
    EXPECT_EQ(output.GetTemporaryPath().GetPath(), In("clip.mp4.working.mov"));
    Write(output.GetTemporaryPath().GetPath(), "video");
    output.Commit();
    EXPECT_EQ(Read(In("clip.mp4")), "video");
    EXPECT_FALSE(std::filesystem::exists(In("clip.mp4.working.mov")));
}

} // namespace
