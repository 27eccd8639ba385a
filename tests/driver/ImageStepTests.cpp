/*
 * Runs the converter on real images and checks the files it leaves, through thumbnails, batches,
 * name clashes and failures. Sources come from the corpus folder or are copied beside the output
 * folder, and results are judged by the sizes FFmpeg reads and by a sorted listing of the output
 * folder. A test whose corpus image is absent is skipped. Two cases need more machinery: a full
 * disk is imitated in a child process with a file size limit, and a race for one name is arranged
 * with two threads and a barrier.
 */
#include "HEIC/Converter.hpp"
#include "HEIC/ImageThumbnail.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Params = HEIC::Converter::ConversionParams;
namespace fs = std::filesystem;

constexpr auto JPEG = static_cast<std::int32_t>(Params::ImageFormat::JPEG);

// Settings shared by the tests here. With an image downscale of 0 the output keeps its full size,
// which the checks for 451 x 461 and 1440 x 960 rely on.
Params ImageParams() {
    Params params;
    params.imageFormat = JPEG;
    params.imageQuality = 100;
    params.imageDownscale = 0.0f;
    params.keepEXIF = true;
    params.videoQuality = 70;
    params.videoDownscale = 1.0f;
    return params;
}

// Zero in both fields stands for a picture that could not be read.
struct PictureSize {
    int width = 0;
    int height = 0;
};

// The picture size FFmpeg reads from an image file, 0 x 0 when it cannot read one.
PictureSize SizeOf(fs::path const& path) {
    AVFormatContext* opened = nullptr;
    // On failure FFmpeg frees the context itself and leaves the pointer null, so this early return
    // has nothing to close.
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return {};
    }
    PictureSize size;
    // The size may be known only after FFmpeg has probed the stream. If that fails or there is no
    // stream, the size stays 0 x 0 and the context is still closed below.
    if (avformat_find_stream_info(opened, nullptr) >= 0 && opened->nb_streams > 0) {
        size = {opened->streams[0]->codecpar->width, opened->streams[0]->codecpar->height};
    }
    avformat_close_input(&opened);
    return size;
}

std::vector<std::string> FolderNames(fs::path const& folder) {
    std::vector<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted by bytes for comparison.
    // A hyphen sorts before a dot, which puts photo-1.jpg ahead of photo.jpg in the expected
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

class ImageStepTests : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ImageStepTests-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // Creates the parent folder as well. Output has a folder of its own, so sources that a
        // test places beside it do not show up in the listings.
        fs::create_directories(Out());
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Out() const { return folder / "out"; }
    static fs::path Corpus(std::string const& name) { return fs::path(HEIC_CORPUS_DIR) / "images" / name; }

    fs::path folder;
    HEIC::Converter converter;
};

TEST_F(ImageStepTests, ThumbnailsFitInto96By96WithOrWithoutAThumbnailItem) {
    // The first two carry thumbnail items, the last one has none and gives its primary image.
    for (std::string const name :
         {"nokia-autumn-1440x960.heic", "iphone8plus-portrait-arrow.heic", "rainbow-451x461.heic"}) {
        fs::path const source = Corpus(name);
        // Skipping returns from the test, so one absent image also ends the rounds for the names
        // after it.
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus image missing: " << source;
        }
        HEIC::Path const thumbnail = converter.ExtractThumbnail(HEIC::Path(source.string()),
                                                                HEIC::Path(Out().string()), ImageParams());
        // The name is the source's stem with .jpg, placed in the output folder.
        EXPECT_EQ(thumbnail.GetPath(), (Out() / (fs::path(name).stem().string() + ".jpg")).string());
        PictureSize const size = SizeOf(thumbnail.GetPath());
        // An unreadable thumbnail has size 0 x 0 and would pass the upper bounds below, so the
        // lower bounds are what catch it.
        EXPECT_GT(size.width, 0) << name;
        EXPECT_GT(size.height, 0) << name;
        EXPECT_LE(size.width, 96) << name;
        EXPECT_LE(size.height, 96) << name;
    }
}

// The test above accepts a picture of any size up to the bound; this one wants the longer side to
// reach it exactly. A 1440 x 960 photo divided by 15 gives 96 x 64, whose longer side is 96.
TEST_F(ImageStepTests, PhotoThumbnailsFillTheWhole96By96BoundAsVideoThumbnailsDo) {
    for (std::string const name : {"nokia-autumn-1440x960.heic", "iphone8plus-portrait-arrow.heic"}) {
        fs::path const source = Corpus(name);
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus image missing: " << source;
        }
        PictureSize const size = SizeOf(HEIC::MakeImageThumbnail(source.string(), Out().string()));
        EXPECT_EQ(std::max(size.width, size.height), 96) << name;
    }
}

TEST_F(ImageStepTests, AThumbnailOfADamagedFileThrowsTheSecondFailure) {
    fs::path const source = Corpus("corrupted.heic");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus image missing: " << source;
    }
    EXPECT_THROW(
        converter.ExtractThumbnail(HEIC::Path(source.string()), HEIC::Path(Out().string()), ImageParams()),
        std::runtime_error);
    // Failing must not leave a partial or empty thumbnail behind.
    EXPECT_TRUE(FolderNames(Out()).empty());
}

TEST_F(ImageStepTests, TwoFilesOfTheSameNameKeepBothOutputs) {
    fs::path const source = Corpus("rainbow-451x461.heic");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus image missing: " << source;
    }
    fs::create_directories(folder / "other");
    // Same file name in another folder: both sources map to rainbow-451x461.jpg, so the second one
    // has to take the name with -1 before the extension.
    fs::copy_file(source, folder / "other" / "rainbow-451x461.heic");
    std::vector<HEIC::Path> const files = {HEIC::Path(source.string()),
                                           HEIC::Path((folder / "other" / "rainbow-451x461.heic").string())};
    EXPECT_EQ(converter.Convert(files, HEIC::Path(Out().string()), ImageParams(), true), 0u);
    EXPECT_EQ(FolderNames(Out()), (std::vector<std::string>{"rainbow-451x461-1.jpg", "rainbow-451x461.jpg"}));
    // Reading both sizes shows that two complete pictures were written, not just two names.
    for (std::string const name : {"rainbow-451x461.jpg", "rainbow-451x461-1.jpg"}) {
        PictureSize const size = SizeOf(Out() / name);
        EXPECT_EQ(size.width, 451) << name;
        EXPECT_EQ(size.height, 461) << name;
    }
}

TEST_F(ImageStepTests, AFailedImageIsNamedAndLeavesNoOutput) {
    fs::path const damaged = Corpus("corrupted.heic");
    fs::path const good = Corpus("rainbow-451x461.heic");
    if (!fs::exists(damaged) || !fs::exists(good)) {
        GTEST_SKIP() << "corpus images missing";
    }
    std::string failure;
    try {
        // The damaged file comes first, so the good file's output shows that the batch went on
        // after the failure and threw afterwards.
        converter.Convert({HEIC::Path(damaged.string()), HEIC::Path(good.string())},
                          HEIC::Path(Out().string()), ImageParams(), true);
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open. When nothing was thrown the text is empty, the search
    // finds nothing, and the check fails.
    EXPECT_EQ(failure.rfind("Failed to convert corrupted.heic: ", 0), 0u) << failure;
    EXPECT_EQ(FolderNames(Out()), std::vector<std::string>{"rainbow-451x461.jpg"});
}

// The failure text of converting source in a child process whose files may not grow beyond limit bytes,
// as on a full disk: a write past the limit fails with EFBIG (the signal the kernel sends with it is
// ignored). Mounting a small full file system takes privileges a test does not have.
std::string FailureWithFileSizeLimit(fs::path const& source, fs::path const& out, rlim_t limit) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "no pipe";
    }
    // The limit is set in a child because it holds for a whole process, and an unprivileged
    // process cannot raise a hard limit again. The tests that follow in the parent stay
    // unaffected.
    pid_t const child = fork();
    if (child == 0) {
        close(channel[0]);
        // The default action of this signal would kill the child before the write could return its
        // error.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit const fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        // Sent when Convert does not throw, so the parent can tell a success from a child that
        // died without writing, which gives an empty text.
        std::string failure = "no failure";
        try {
            HEIC::Converter().Convert({HEIC::Path(source.string())}, HEIC::Path(out.string()), ImageParams(),
                                      true);
        } catch (std::runtime_error const& error) {
            failure = error.what();
        }
        ssize_t const written = write(channel[1], failure.data(), failure.size());
        // Leaves at once, without returning into the test runner copied by fork, running exit
        // handlers or flushing output buffers inherited from the parent.
        _exit(written == static_cast<ssize_t>(failure.size()) ? 0 : 1);
    }
    // The parent has to close its own write end first: while it is open, the loop below would
    // never see the end of the pipe and would wait forever.
    close(channel[1]);
    std::string failure;
    char buffer[512];
    // One read may return just part of the text, so pieces are gathered until read gives 0 at the
    // end or a negative value on error.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    // Reaps the child after its text has been read to the end, so it does not stay behind as a
    // zombie.
    waitpid(child, &status, 0);
    return failure;
}

TEST_F(ImageStepTests, AJpegThatCannotBeWrittenInFullFailsByNameAndLeavesNothing) {
    fs::path const source = Corpus("nokia-autumn-1440x960.heic");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus image missing: " << source;
    }
    // The JPEG takes about 300 KB; the first 64 KiB fit.
    std::string const failure = FailureWithFileSizeLimit(source, Out(), 64 * 1024);
    EXPECT_EQ(failure,
              "Failed to convert nokia-autumn-1440x960.heic: Could not write output file: File too large");
    // The part that did fit has to be removed again.
    EXPECT_EQ(FolderNames(Out()), std::vector<std::string>{});
}

// Two converters write different photos of one name into one folder at once, where a file of that name
// was before: each starts converting only once both have reserved the name, so neither batch has ended
// when the other commits. One replaces the old file, the other takes the next name, and each report names
// the output of its own photo.
TEST_F(ImageStepTests, TwoConvertersWritingOneNameIntoOneFolderKeepBothOutputs) {
    std::array<std::string, 2> const names{"rainbow-451x461.heic", "nokia-autumn-1440x960.heic"};
    // The sizes match the names by index and differ from each other, so the size of an output
    // tells whose photo it holds.
    std::array<PictureSize, 2> const sizes{PictureSize{451, 461}, PictureSize{1440, 960}};
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!fs::exists(Corpus(names[index]))) {
            GTEST_SKIP() << "corpus image missing: " << Corpus(names[index]);
        }
        // Sources in folders 0 and 1 share the name photo.heic, so both ask for photo.jpg.
        fs::create_directories(folder / std::to_string(index));
        fs::copy_file(Corpus(names[index]), folder / std::to_string(index) / "photo.heic");
    }
    std::ofstream(Out() / "photo.jpg") << "there before";
    std::barrier bothReserved(2);
    std::array<HEIC::Converter::FileReport, 2> reports;
    auto const run = [&](std::size_t index) {
        HEIC::Converter own;
        bool started = false;
        // Called more than once per file. The first call waits at the barrier and later calls pass
        // straight through, since another arrival could wait for a partner that has already
        // finished.
        own.SetFileCallback([&](HEIC::Converter::FileReport const& report) {
            if (!std::exchange(started, true)) {
                bothReserved.arrive_and_wait();
            }
            // Later reports overwrite earlier ones, so the final state remains. The two threads
            // write different elements, which needs no lock.
            reports[index] = report;
        });
        HEIC::Path const source((folder / std::to_string(index) / "photo.heic").string());
        own.Convert({source}, HEIC::Path(Out().string()), ImageParams(), true);
    };
    std::thread other(run, 1);
    run(0);
    // Both reports may be read only after this join.
    other.join();
    EXPECT_EQ(FolderNames(Out()), (std::vector<std::string>{"photo-1.jpg", "photo.jpg"}));
    for (std::size_t index = 0; index < names.size(); ++index) {
        HEIC::Converter::FileReport const& report = reports[index];
        // Stops here when a conversion failed, since the output checked below would mean nothing.
        ASSERT_EQ(report.state, HEIC::Converter::FileReport::State::Converted) << report.reason;
        PictureSize const size = SizeOf(report.output);
        EXPECT_EQ(size.width, sizes[index].width) << report.output;
        EXPECT_EQ(size.height, sizes[index].height) << report.output;
        // Which converter commits first is left to chance, so the expected note follows from the
        // output that was reported: one note for the moved file, none for the other.
        bool const moved = report.output == (Out() / "photo-1.jpg").string();
        std::vector<std::string> const movedNote{
            "written as photo-1.jpg, since photo.jpg appeared meanwhile"};
        EXPECT_EQ(report.notes, moved ? movedNote : std::vector<std::string>{}) << report.output;
    }
    EXPECT_NE(reports[0].output, reports[1].output);
}

} // namespace
