/*
 * Checks that file times survive reading and writing to the nanosecond. One test sets times with
 * utimensat and reads them through the class, another applies them through the class and reads
 * them with stat, so a mistake made in both directions cannot cancel itself out. A third covers a
 * path with no file. The fixture gives a test its own temporary folder, cleared before and after
 * it.
 */
#include "common/FileTimes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Used inside EXPECT_TRUE on purpose: the macros that compare two values look operators up by the
// namespace of timespec, and would not find one in this unnamed namespace.
bool operator==(timespec const& a, timespec const& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Access and modification times with nanoseconds that whole seconds or microseconds would lose.
constexpr timespec access{1'500'000'000, 123'456'789};
constexpr timespec modification{1'600'000'000, 987'654'321};

class FileTimesTests : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running at the same time out of one
        // another's folders.
        folder = fs::temp_directory_path() / ("FileTimesTests-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(std::string const& name) const {
        std::string const path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << "data";
        return path;
    }

    fs::path folder;
};

// Read back with stat, apart from the class under test.
struct StatTimes {
    timespec access, modification;
};
// When stat fails, the failure is recorded and the zeroed status gives zero times, so the caller
// goes on to its own checks.
StatTimes TimesOnDisk(std::string const& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_atim, status.st_mtim};
}

TEST_F(FileTimesTests, ReadsTheTimesToTheNanosecond) {
    std::string const path = Write("source.heic");
    std::array<timespec, 2> const times{access, modification};
    // The kernel takes the access time first and the modification time second.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
    HEIC::FileTimes const read = HEIC::FileTimes::Of(HEIC::Path(path));
    EXPECT_TRUE(read.GetAccess() == access);
    EXPECT_TRUE(read.GetModification() == modification);
    // utimensat cannot set a creation time, so no exact value can be expected, just one that is
    // not zero.
    EXPECT_NE(read.GetCreation().tv_sec, 0);
}

TEST_F(FileTimesTests, GivesAFileTheTimesToTheNanosecond) {
    std::string const path = Write("output.jpg");
    // The creation time is passed but not checked, since struct stat has no field for it here.
    HEIC::FileTimes({1'400'000'000, 5}, access, modification).ApplyTo(HEIC::Path(path));
    StatTimes const onDisk = TimesOnDisk(path);
    EXPECT_TRUE(onDisk.access == access);
    EXPECT_TRUE(onDisk.modification == modification);
}

TEST_F(FileTimesTests, AMissingFileHasNoTimesAndGetsNone) {
    HEIC::Path const missing((folder / "missing.heic").string());
    HEIC::FileTimes const read = HEIC::FileTimes::Of(missing);
    EXPECT_EQ(read.GetCreation().tv_sec, 0);
    EXPECT_EQ(read.GetAccess().tv_sec, 0);
    EXPECT_EQ(read.GetModification().tv_sec, 0);
    // Applying times to a missing path must neither throw nor create the file.
    HEIC::FileTimes({1, 0}, access, modification).ApplyTo(missing);
    EXPECT_FALSE(fs::exists(missing.GetPath()));
}

} // namespace
