#include "common/TemporaryOutput.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// Whether every character of text is whole: a lead byte followed by as many continuation bytes as it says.
bool IsWholeUtf8(std::string const& text) {
    for (std::size_t index = 0; index < text.size();) {
        auto const lead = static_cast<unsigned char>(text[index]);
        std::size_t const length = lead < 0x80U    ? 1
                                   : lead >= 0xF0U ? 4
                                   : lead >= 0xE0U ? 3
                                   : lead >= 0xC0U ? 2
                                                   : 0;
        if (length == 0 || index + length > text.size()) {
            return false;
        }
        for (std::size_t next = index + 1; next < index + length; ++next) {
            if ((static_cast<unsigned char>(text[next]) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

TEST_F(TemporaryOutputTests, EveryFinalNameThatFitsHasAWorkingNameThatFits) {
    std::string accented = "c";
    for (int i = 0; i < 125; ++i) {
        accented += "\xC3\xA9"; // two bytes of one character
    }
    for (std::string const& stem : {std::string(200, 'a'), std::string(251, 'b'), accented}) {
        std::string const name = stem + ".jpg";
        ASSERT_LE(name.size(), 255u);
        Write(In(name), "the final name fits");
        HEIC::TemporaryOutput output(HEIC::Path(In(name)));
        std::string const working = output.GetTemporaryPath().GetName();
        EXPECT_LE(working.size(), 255u) << working;
        EXPECT_EQ(working.front(), '.');
        EXPECT_EQ(output.GetTemporaryPath().GetExtension(), "jpg");
        EXPECT_TRUE(IsWholeUtf8(working)) << working;
        Write(output.GetTemporaryPath().GetPath(), "the new photo");
        EXPECT_EQ(Read(output.GetTemporaryPath().GetPath()), "the new photo") << working;
        output.Commit();
        EXPECT_EQ(Read(In(name)), "the new photo");
    }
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

// Both kinds of temporary give the final file the source's times on commit, to the nanosecond; without
// source times the file keeps the times of its writing.
TEST_F(TemporaryOutputTests, CommitGivesTheSourcesTimes) {
    timespec const access{1'500'000'000, 123'456'789};
    timespec const modification{1'600'000'000, 987'654'321};
    HEIC::FileTimes const source({1'400'000'000, 0}, access, modification);
    for (bool const callerChosen : {false, true}) {
        for (bool const withTimes : {false, true}) {
            std::optional<HEIC::FileTimes> const times =
                withTimes ? std::optional<HEIC::FileTimes>(source) : std::nullopt;
            HEIC::Path const target(In("IMG_1.jpg"));
            HEIC::TemporaryOutput output =
                callerChosen ? HEIC::TemporaryOutput(target, HEIC::Path(In("IMG_1.working.jpg")), times)
                             : HEIC::TemporaryOutput(target, times);
            Write(output.GetTemporaryPath().GetPath(), "picture");
            output.Commit();
            HEIC::FileTimes const committed = HEIC::FileTimes::Of(target);
            std::string const label = std::string(callerChosen ? "caller-chosen" : "hidden") +
                                      " temporary, " + (withTimes ? "with" : "without") + " source times";
            EXPECT_EQ(committed.GetModification().tv_sec == modification.tv_sec, withTimes) << label;
            if (withTimes) {
                EXPECT_EQ(committed.GetModification().tv_nsec, modification.tv_nsec) << label;
                EXPECT_EQ(committed.GetAccess().tv_sec, access.tv_sec) << label;
                EXPECT_EQ(committed.GetAccess().tv_nsec, access.tv_nsec) << label;
            }
        }
    }
}

} // namespace
