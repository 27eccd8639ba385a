/*
 * Checks how an output is written under a working name beside its target and moved into place by
 * Commit, and what remains when that does not happen. Each test gets a folder of its own, writes
 * to the temporary path as a converter would, then compares contents, names and the number of
 * entries left. Later tests add the claims and reservations that decide which name a commit may
 * replace, including between two processes, and the sweep that removes working files left by ended
 * processes. Claims are shared by the whole process, so a test that makes them directly also
 * releases them.
 */
#include "common/TemporaryOutput.hpp"

#include "common/OutputClaims.hpp"
#include "driver/OutputReservations.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

class TemporaryOutputTests : public testing::Test {
protected:
    // The process id and test name keep parallel runs apart. Clearing the folder first removes
    // what an earlier process with the same id may have left.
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
        // The stream is a temporary that closes at the end of this statement, so the bytes can be
        // read by the next one.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(std::string const& path) {
        std::ifstream input(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    }
    // Counts direct entries, hidden files and folders included, so a working file left behind
    // raises the number.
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
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(temporary.GetName().rfind(".IMG_1.jpg.working-" + std::to_string(getpid()) + "-", 0), 0u)
        << temporary.GetName();
    EXPECT_EQ(temporary.GetExtension(), "jpg");
    // Two outputs for one target must not share a working file, or each would overwrite the
    // other's bytes.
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
    // The single leading byte puts every two-byte character at an odd offset, so cutting the name
    // after an even number of bytes would split one. The stem has 1 + 125 * 2 = 251 bytes.
    std::string accented = "c";
    for (int i = 0; i < 125; ++i) {
        accented += "\xC3\xA9"; // two bytes of one character
    }
    // With ".jpg" the names have 204, 255 and 255 bytes. Even the shortest needs its working name
    // cut: a dot, 204 bytes, ".working-", the process id, a dash, a 36-character id and ".jpg"
    // make 255 bytes plus the digits of the process id.
    for (std::string const& stem : {std::string(200, 'a'), std::string(251, 'b'), accented}) {
        std::string const name = stem + ".jpg";
        ASSERT_LE(name.size(), 255u);
        // Creating the file proves that the file system accepts the final name, so a failure
        // further down is due to the working name.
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
        // Until the commit a reader of the final name still gets the complete old file.
        EXPECT_EQ(Read(In("clip.mov")), "the old video");
        output.Commit();
    }
    EXPECT_EQ(Read(In("clip.mov")), "the new video");
    // One entry means that the working file was moved and not copied.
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
    // The nested folder lets the test see afterwards that the target's contents were left alone.
    std::filesystem::create_directories(In("taken.jpg/inside"));
    {
        HEIC::TemporaryOutput output(HEIC::Path(In("taken.jpg")));
        Write(output.GetTemporaryPath().GetPath(), "picture");
        try {
            output.Commit();
            FAIL() << "moved a file onto a folder";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot move the output into place: " + In("taken.jpg") + ": Is a directory");
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(In("taken.jpg/inside")));
    // The one entry is the folder itself. The count is taken after the output is destroyed, so it
    // covers cleanup by both Commit and the destructor.
    EXPECT_EQ(FilesInFolder(), 1u);
}

// A working file that something removed before the commit (a cleaner, another user) fails with the
// system's reason, on both ways of moving: onto a free name and onto a file the output replaces.
TEST_F(TemporaryOutputTests, ACommitWhoseWorkingFileVanishedSaysWhy) {
    for (bool const replacing : {false, true}) {
        // Removing a name that does not exist is no error, so this also works in the first round.
        std::filesystem::remove(In("photo.jpg"));
        if (replacing) {
            Write(In("photo.jpg"), "the old photo");
        }
        HEIC::TemporaryOutput output(HEIC::Path(In("photo.jpg")));
        Write(output.GetTemporaryPath().GetPath(), "picture");
        std::filesystem::remove(output.GetTemporaryPath().GetPath());
        try {
            output.Commit();
            ADD_FAILURE() << "committed a working file that is gone";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot move the output into place: " + In("photo.jpg") + ": No such file or directory")
                << (replacing ? "replacing" : "onto a free name");
        }
        // When replacing, the one entry is the old photo, which a failed commit has to leave in
        // place.
        EXPECT_EQ(FilesInFolder(), replacing ? 1u : 0u);
    }
}

TEST_F(TemporaryOutputTests, CallerChosenTemporaryName) {
    // The working name may have another extension than the final one; the commit renames the file
    // and leaves its bytes as they are.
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
            // Both branches yield a temporary of the same type, so the chosen one is constructed
            // directly in the variable, without a copy or move.
            HEIC::TemporaryOutput output =
                callerChosen ? HEIC::TemporaryOutput(target, HEIC::Path(In("IMG_1.working.jpg")), times)
                             : HEIC::TemporaryOutput(target, times);
            Write(output.GetTemporaryPath().GetPath(), "picture");
            output.Commit();
            HEIC::FileTimes const committed = HEIC::FileTimes::Of(target);
            std::string const label = std::string(callerChosen ? "caller-chosen" : "hidden") +
                                      " temporary, " + (withTimes ? "with" : "without") + " source times";
            // Compares two truth values: the seconds must match exactly when source times were
            // given. Without them the file carries the present time, which is far from
            // 1,600,000,000.
            EXPECT_EQ(committed.GetModification().tv_sec == modification.tv_sec, withTimes) << label;
            if (withTimes) {
                EXPECT_EQ(committed.GetModification().tv_nsec, modification.tv_nsec) << label;
                EXPECT_EQ(committed.GetAccess().tv_sec, access.tv_sec) << label;
                EXPECT_EQ(committed.GetAccess().tv_nsec, access.tv_nsec) << label;
            }
        }
    }
}

// What a commit does to a claimed name, by what the name held when it was claimed and what it holds at the
// commit: only the file that was there before the claim is replaced; anything else is kept and the output
// goes to the first free numbered name that no batch of the process has claimed.
TEST_F(TemporaryOutputTests, ACommitReplacesOnlyTheFileTheNameHeldWhenItWasClaimed) {
    // One row of the table. The two flags say whether a file stood under the name at the claim and
    // whether another run put a new one there before the commit. The names in alsoTaken exist on
    // disk by then, those in alsoClaimed are only claimed, and written is the name the output must
    // end up with.
    struct Case {
        char const* label;
        bool existedAtClaim;
        bool replacedMeanwhile;
        std::vector<std::string> alsoTaken;
        std::vector<std::string> alsoClaimed;
        char const* written;
    };
    std::array const cases{
        Case{"free at the claim, free at the commit", false, false, {}, {}, "IMG.jpg"},
        Case{"a file of the user's before the claim", true, false, {}, {}, "IMG.jpg"},
        Case{"free at the claim, another run's file at the commit", false, true, {}, {}, "IMG-1.jpg"},
        Case{"the user's file replaced by another run's", true, true, {}, {}, "IMG-1.jpg"},
        Case{"the first numbered name taken too", false, true, {"IMG-1.jpg"}, {}, "IMG-2.jpg"},
        Case{"the first numbered name claimed in the process", false, true, {}, {"IMG-1.jpg"}, "IMG-2.jpg"},
    };
    for (Case const& test : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string const wanted = In("IMG.jpg");
        if (test.existedAtClaim) {
            Write(wanted, "the user's photo");
        }
        // The claim has to come after the user's photo is written, because what the name holds at
        // this moment decides what the commit may replace.
        HEIC::OutputClaims::Claim(wanted);
        for (std::string const& claimed : test.alsoClaimed) {
            HEIC::OutputClaims::Claim(In(claimed));
        }
        HEIC::TemporaryOutput output{HEIC::Path(wanted)};
        Write(output.GetTemporaryPath().GetPath(), "this run's photo");
        if (test.replacedMeanwhile) {
            // A new file under the name, as another run's rename makes it.
            Write(In(".another"), "another run's photo");
            // Renaming puts a different file under the name instead of rewriting the old one. In
            // the fourth case the name is occupied at both moments, so a check for mere existence
            // could not tell the two files apart.
            std::filesystem::rename(In(".another"), wanted);
        }
        for (std::string const& taken : test.alsoTaken) {
            Write(In(taken), "another run's too");
        }
        output.Commit();
        // With IMG.jpg held by another run and IMG-1.jpg on disk or claimed, the output must land
        // on IMG-2.jpg. Both the output and the claim have to report the name really used.
        EXPECT_EQ(output.GetFinalPath().GetPath(), In(test.written)) << test.label;
        EXPECT_EQ(HEIC::OutputClaims::WrittenAs(wanted), In(test.written)) << test.label;
        EXPECT_EQ(Read(In(test.written)), "this run's photo") << test.label;
        if (test.replacedMeanwhile) {
            EXPECT_EQ(Read(wanted), "another run's photo") << test.label;
        }
        for (std::string const& taken : test.alsoTaken) {
            EXPECT_EQ(Read(In(taken)), "another run's too") << test.label;
        }
        // With IMG-1.jpg on disk the count is 1 + 1 + 1 = 3. With that name only claimed it is 2,
        // since a claim creates no file. A replaced user's photo adds nothing.
        EXPECT_EQ(FilesInFolder(), 1u + (test.replacedMeanwhile ? 1u : 0u) + test.alsoTaken.size())
            << test.label;
        // Claims outlast the output object, and the next case claims the same names anew.
        HEIC::OutputClaims::Release(wanted);
        for (std::string const& claimed : test.alsoClaimed) {
            HEIC::OutputClaims::Release(In(claimed));
        }
    }
}

// Two processes reserve one name in one folder, where a photo of the user's waits to be replaced, and
// commit only once both have written their working file: whichever comes second finds the first one's
// output and takes the next name.
TEST_F(TemporaryOutputTests, TwoProcessesCommittingOneNameKeepBothOutputs) {
    Write(In("IMG.jpg"), "the user's photo");
    // Three pipes join the processes: the children report on ready, wait on go, and send their
    // final names through results.
    int ready[2];
    int go[2];
    int results[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    std::array<pid_t, 2> children{};
    for (std::size_t index = 0; index < children.size(); ++index) {
        children[index] = fork();
        ASSERT_GE(children[index], 0);
        if (children[index] == 0) {
            // Each child reserves on its own after the fork, so neither sees the other's claim in
            // memory and both get IMG.jpg. Only the files on disk can tell them apart at the
            // commit.
            HEIC::OutputReservations reservations;
            HEIC::TemporaryOutput output{HEIC::Path(reservations.Reserve(In("IMG.jpg")))};
            Write(output.GetTemporaryPath().GetPath(), "photo " + std::to_string(index));
            char signal = 'r';
            // Announces that the working file is written, then blocks until the parent lets both
            // children commit.
            bool const released = write(ready[1], &signal, 1) == 1 && read(go[0], &signal, 1) == 1;
            output.Commit();
            std::string const line = output.GetFinalPath().GetName() + "\n";
            // A write this short to a pipe is atomic, so the lines of the two children cannot mix.
            bool const told =
                write(results[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
            // Ends the child without returning into the test framework, whose TearDown would
            // delete the folder that the other process still uses.
            _exit(released && told ? 0 : 1);
        }
    }
    // Each child sends one byte, so two bytes mean that both have reserved the name and written
    // their photo before either commits.
    for (std::size_t index = 0; index < children.size(); ++index) {
        char signal = 0;
        ASSERT_EQ(read(ready[0], &signal, 1), 1);
    }
    // One byte for each child, since a byte read by one is gone for the other.
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (pid_t const child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::array<char, 64> told{};
    // Both children have ended by now, so their lines are already in the pipe. Together they take
    // 8 + 10 = 18 bytes and fit in one read.
    ssize_t const length = read(results[0], told.data(), told.size());
    for (int descriptor : {ready[0], ready[1], go[0], go[1], results[0], results[1]}) {
        close(descriptor);
    }
    // A failed read returns -1, which would become a huge size if it were cast unchecked.
    std::string const names(told.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    // Either child may commit first, so both orders are right, here and for the contents below.
    EXPECT_TRUE(names == "IMG.jpg\nIMG-1.jpg\n" || names == "IMG-1.jpg\nIMG.jpg\n") << names;
    std::string const contents = Read(In("IMG.jpg")) + "+" + Read(In("IMG-1.jpg"));
    EXPECT_TRUE(contents == "photo 0+photo 1" || contents == "photo 1+photo 0") << contents;
    // The user's photo was replaced by the first commit, which leaves just the two outputs.
    EXPECT_EQ(FilesInFolder(), 2u);
}

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
    pid_t const child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    // Until it is waited for, an ended child remains as a zombie and keeps its id, so it could
    // still pass for a live process.
    waitpid(child, &status, 0);
    return child;
}

// Sets access and modification time alike. A failed assertion returns only from this helper, which
// is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void MakeADayOld(std::string const& path) {
    timespec const dayAgo{std::time(nullptr) - 24 * 60 * 60, 0};
    std::array const times{dayAgo, dayAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0) << path;
}

// Only working files of this naming, of a process that is gone and untouched for long, are removed; the
// user's own hidden files, even ones that look much alike, stay.
TEST_F(TemporaryOutputTests, StaleWorkingFilesOfEndedProcessesAreRemovedAndNothingElse) {
    std::string const uuid = "0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
    std::string const ended = std::to_string(EndedProcess());
    std::string const live = std::to_string(getpid());
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    // The first three fit the naming, the last of them for an output without an extension. The
    // others differ in something that must save them: a further suffix, a recent time, a live
    // process, an upper-case id, a missing ".working-" part, a missing leading dot or a missing
    // id.
    std::array const cases{
        Case{".IMG.jpg.working-" + ended + "-" + uuid + ".jpg", true, true},
        Case{".clip.mov.working-" + ended + "-" + uuid + ".mov", true, true},
        Case{".README.working-" + ended + "-" + uuid, true, true},
        Case{".IMG.jpg.working-" + ended + "-" + uuid + ".jpg.part", true, false},
        Case{".fresh.jpg.working-" + ended + "-" + uuid + ".jpg", false, false},
        Case{".IMG.jpg.working-" + live + "-" + uuid + ".jpg", true, false},
        Case{".IMG.jpg.working-" + ended + "-" + "0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B" + ".jpg", true,
             false},
        Case{".IMG.jpg." + uuid + ".jpg", true, false},
        Case{"IMG.jpg.working-" + ended + "-" + uuid + ".jpg", true, false},
        Case{".bashrc", true, false},
        Case{".notes.working-" + ended + ".txt", true, false},
    };
    for (Case const& test : cases) {
        Write(In(test.name), "bytes");
        // A file not marked old keeps the time of its writing a moment ago.
        if (test.old) {
            ASSERT_NO_FATAL_FAILURE(MakeADayOld(In(test.name)));
        }
    }
    HEIC::TemporaryOutput::RemoveStaleWorkingFiles(folder.string());
    for (Case const& test : cases) {
        EXPECT_EQ(std::filesystem::exists(In(test.name)), !test.removed) << test.name;
    }
}

// A run sweeps each folder it reserves an output in, once.
TEST_F(TemporaryOutputTests, ReservingAnOutputRemovesTheStaleWorkingFilesOfItsFolder) {
    // The name is that of a working file for the very output reserved below, left by a process
    // that has ended.
    std::string const stale = In(".IMG.jpg.working-" + std::to_string(EndedProcess()) +
                                 "-0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b.jpg");
    Write(stale, "left by a killed run");
    ASSERT_NO_FATAL_FAILURE(MakeADayOld(stale));
    HEIC::OutputReservations reservations;
    // The name is free, so it comes back unchanged; the sweep has to be done by the time Reserve
    // returns.
    EXPECT_EQ(reservations.Reserve(In("IMG.jpg")), In("IMG.jpg"));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

} // namespace
