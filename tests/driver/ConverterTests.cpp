#include "common/ConversionCancelled.hpp"
#include "driver/ConverterIMPL.hpp"
#include "driver/OutputReservations.hpp"
#include "driver/VideoMemoryModel.hpp"

#include "HEIC/Converter.hpp"

#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

namespace {

using Params = HEIC::Converter::ConversionParams;
using FileJob = HEIC::Converter::IMPL::FileJob;

// Stands for a format that is switched off. The tests set it to turn images off, and expect it in
// a job for the format that does not apply to the file.
constexpr std::int32_t None = -1;
constexpr auto JPEG = static_cast<std::int32_t>(Params::ImageFormat::JPEG);
constexpr auto MOV = static_cast<std::int32_t>(Params::VideoFormat::MOV);

// Both formats are on, so what a job is asked to do depends on its file alone. A test that needs
// something else changes its own copy.
Params BothFormats() {
    Params params;
    params.imageFormat = JPEG;
    params.imageQuality = 70;
    params.imageDownscale = 1.0f;
    params.keepEXIF = true;
    params.videoFormat = MOV;
    params.videoQuality = 70;
    params.videoDownscale = 1.0f;
    return params;
}

std::vector<HEIC::Path> Paths(std::vector<std::string> const& texts) {
    return {texts.begin(), texts.end()};
}

// Turns the outcome of a call into text, so that success and failure are compared the same way.
// Exceptions not derived from `std::runtime_error` pass through and fail the test.
std::string ConvertFailure(std::function<void()> const& convert) {
    try {
        convert();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "no failure";
}

// The jobs the workers received, by source path.
struct JobLog {
    std::mutex mutex;
    // `emplace` keeps the first job for a path, so a source listed twice would show up once here.
    std::map<std::string, FileJob> jobs;

    // The returned function holds a pointer to this log, so the log has to outlive the Convert
    // call that uses it.
    std::function<void(FileJob const&)> Step() {
        return [this](FileJob const& job) {
            std::lock_guard lock(mutex);
            jobs.emplace(job.file.GetPath(), job);
        };
    }
    std::string OutputOf(std::string const& source) {
        std::lock_guard lock(mutex);
        auto const found = jobs.find(source);
        // The text for a missing job differs from an empty output, which is what an unrecognised
        // file gets when it is handed out.
        return found == jobs.end() ? "(not handed out)" : found->second.output.GetPath();
    }
};

TEST(ConverterTests, EmptyListIsAnErrorWithOrWithoutExecute) {
    HEIC::Converter converter;
    for (bool const execute : {false, true}) {
        EXPECT_EQ(ConvertFailure([&] { converter.Convert({}, HEIC::Path("/out"), BothFormats(), execute); }),
                  "No files provided");
    }
}

TEST(ConverterTests, CountingConvertsNothing) {
    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    std::vector<HEIC::Path> const files = Paths({"/in/a.heic", "/in/b.mov", "/in/c.txt"});

    // Of the three files the .heic and the .mov count and the .txt does not, giving 2; with images
    // off below, the .mov alone is left.
    EXPECT_EQ(impl.Convert(files, "/out", BothFormats(), {}, false), 2u);
    Params imagesOff = BothFormats();
    imagesOff.imageFormat = None;
    EXPECT_EQ(impl.Convert(files, "/out", imagesOff, {}, false), 1u);

    // With the last argument false, no step has run and no slot is held afterwards, although a
    // step was ready to be called.
    EXPECT_TRUE(log.jobs.empty());
    EXPECT_EQ(impl.runningTasks, 0u);
}

TEST(ConverterTests, PublicCountMatchesTheDispatcher) {
    HEIC::Converter converter;
    EXPECT_EQ(converter.Convert(Paths({"/in/a.heic", "/in/b.mov", "/in/c.txt"}), HEIC::Path("/out"),
                                BothFormats(), false),
              2u);
}

TEST(ConverterTests, WorkersGetTheClassifiedParametersAndTheirOutput) {
    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    EXPECT_EQ(impl.Convert(Paths({"/in/a.heic", "/in/b.mov", "/in/c.txt"}), "/out", BothFormats(), {}, true),
              0u);

    // Has to be an ASSERT: the `at` calls below would throw if a job were missing.
    ASSERT_EQ(log.jobs.size(), 3u);
    FileJob const& image = log.jobs.at("/in/a.heic");
    EXPECT_EQ(image.output.GetPath(), "/out/a.jpg");
    EXPECT_EQ(image.params.imageFormat, JPEG);
    // The batch asked for both formats, but the job for a photo has the video side switched off,
    // and the other way round for the video.
    EXPECT_EQ(image.params.videoFormat, None);
    EXPECT_EQ(image.params.imageQuality, 70u);
    FileJob const& video = log.jobs.at("/in/b.mov");
    EXPECT_EQ(video.output.GetPath(), "/out/b.mov");
    EXPECT_EQ(video.params.imageFormat, None);
    EXPECT_EQ(video.params.videoFormat, MOV);
    // An unrecognised file still gets its task, with nothing to do.
    FileJob const& other = log.jobs.at("/in/c.txt");
    EXPECT_EQ(other.output.GetPath(), "");
    EXPECT_EQ(other.params.imageFormat, None);
    EXPECT_EQ(other.params.videoFormat, None);
    EXPECT_EQ(impl.runningTasks, 0u);
}

TEST(ConverterTests, UnrecognisedFilesReportNoProgressAndNoFailure) {
    HEIC::Converter converter;
    int reports = 0;
    // No step is set here, so these jobs take the converter's own path: neither file has to exist,
    // and neither produces a message or an exception.
    converter.SetProgressCallback([&](double, std::string const&) { ++reports; });
    EXPECT_EQ(converter.Convert(Paths({"/in/c.txt", "/in/d"}), HEIC::Path("/out"), BothFormats(), true), 0u);
    EXPECT_EQ(reports, 0);
}

TEST(ConverterTests, ClashingOutputsGetNumberedNamesInFileOrder) {
    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    // The clash is between output names, not source names. The first three all want IMG_1.jpg and
    // get it plain, then -1, then -2. The fourth wants IMG_1-1.jpg, which the second has already
    // taken, so it is numbered in turn to IMG_1-1-1.jpg. clip.jpg keeps its name, since its
    // extension differs from that of the two movies.
    std::vector<std::string> const sources = {"/a/IMG_1.HEIC",   "/b/IMG_1.HEIC", "/c/IMG_1.JPG",
                                              "/d/IMG_1-1.heic", "/e/clip.mov",   "/f/clip.MOV",
                                              "/g/clip.jpg"};
    impl.Convert(Paths(sources), "/out", BothFormats(), {}, true);

    EXPECT_EQ(log.OutputOf("/a/IMG_1.HEIC"), "/out/IMG_1.jpg");
    EXPECT_EQ(log.OutputOf("/b/IMG_1.HEIC"), "/out/IMG_1-1.jpg");
    EXPECT_EQ(log.OutputOf("/c/IMG_1.JPG"), "/out/IMG_1-2.jpg");
    EXPECT_EQ(log.OutputOf("/d/IMG_1-1.heic"), "/out/IMG_1-1-1.jpg");
    EXPECT_EQ(log.OutputOf("/e/clip.mov"), "/out/clip.mov");
    EXPECT_EQ(log.OutputOf("/f/clip.MOV"), "/out/clip-1.mov");
    EXPECT_EQ(log.OutputOf("/g/clip.jpg"), "/out/clip.jpg");
}

TEST(ConverterTests, FilesAlreadyInTheDestinationAreReplacedNotAvoided) {
    // The process id keeps test processes running at the same time out of one another's folders.
    std::filesystem::path const folder =
        std::filesystem::temp_directory_path() / ("ConverterTests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before Convert looks at the folder.
    std::ofstream(folder / "IMG_1.jpg") << "from an earlier run";

    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    impl.Convert(Paths({"/a/IMG_1.HEIC"}), folder.string(), BothFormats(), {}, true);
    EXPECT_EQ(log.OutputOf("/a/IMG_1.HEIC"), (folder / "IMG_1.jpg").string());
    std::filesystem::remove_all(folder);
}

TEST(ConverterTests, KeepingBothTakesTheNextFreeNameBesideFilesAlreadyInTheDestination) {
    std::filesystem::path const folder =
        std::filesystem::temp_directory_path() / ("ConverterTests-keep-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "IMG_1.jpg") << "from an earlier run";
    std::ofstream(folder / "IMG_1-1.jpg") << "the user's own";
    // Nothing named `gone` is created, so the link points nowhere. A check that follows links
    // would call clip.mov free.
    std::filesystem::create_symlink(folder / "gone", folder / "clip.mov");

    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    auto params = BothFormats();
    params.existingOutputs = Params::ExistingOutputs::KeepBoth;
    impl.Convert(Paths({"/a/IMG_1.HEIC", "/b/IMG_1.heic", "/c/IMG_2.heic", "/d/clip.mov"}), folder.string(),
                 params, {}, true);
    // Names on disk and names given out in this batch both count. IMG_1.jpg and IMG_1-1.jpg are on
    // disk, so the first file gets -2; the second cannot have -2 although the step wrote nothing
    // there, and gets -3.
    EXPECT_EQ(log.OutputOf("/a/IMG_1.HEIC"), (folder / "IMG_1-2.jpg").string());
    EXPECT_EQ(log.OutputOf("/b/IMG_1.heic"), (folder / "IMG_1-3.jpg").string());
    EXPECT_EQ(log.OutputOf("/c/IMG_2.heic"), (folder / "IMG_2.jpg").string());
    // A dangling symbolic link is a name in use too.
    EXPECT_EQ(log.OutputOf("/d/clip.mov"), (folder / "clip-1.mov").string());
    std::filesystem::remove_all(folder);
}

TEST(ConverterTests, AnOutputThatIsOneOfTheSourcesIsRefusedByNameAndLeftAlone) {
    namespace fs = std::filesystem;
    using Link = void (*)(fs::path const&, fs::path const&);
    // Two other paths to a file in the destination: a symbolic link and a hard link.
    for (Link const link :
         {Link{[](fs::path const&target, fs::path const&path) { fs::create_symlink(target, path); }},
          Link{[](fs::path const&target, fs::path const&path) { fs::create_hard_link(target, path); }}}) {
        fs::path const folder =
            fs::temp_directory_path() / ("ConverterTests-source-" + std::to_string(::getpid()));
        // Both folders and the target come before the link: a hard link needs an existing target
        // on the same file system, and either kind needs its parent folder.
        fs::create_directories(folder / "out");
        fs::create_directories(folder / "in");
        std::ofstream(folder / "out/IMG_1.jpg") << "the user's photo";
        link(folder / "out/IMG_1.jpg", folder / "in/IMG_1.jpg");

        HEIC::Converter::IMPL impl;
        JobLog log;
        impl.fileSteps = log.Step();
        std::string const failure = ConvertFailure([&] {
            // The source is in/IMG_1.jpg and its output would be out/IMG_1.jpg: two different
            // paths, one file. Comparing the texts would miss both kinds of link, and resolving
            // symbolic links would still miss the hard one.
            impl.Convert(Paths({(folder / "in/IMG_1.jpg").string()}), (folder / "out").string(),
                         BothFormats(), {}, true);
        });
        EXPECT_NE(failure.find("The output would replace one of the files being converted: " +
                               (folder / "out/IMG_1.jpg").string()),
                  std::string::npos)
            << failure;
        // The refusal comes before the job reaches a worker, so nothing has had a chance to open
        // the output for writing; the content check below confirms it.
        EXPECT_EQ(log.OutputOf((folder / "in/IMG_1.jpg").string()), "(not handed out)");
        std::ifstream stored(folder / "out/IMG_1.jpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "the user's photo");
        // Removed within the loop, because the second round creates a link of the same name and
        // would fail if the first were still there.
        fs::remove_all(folder);
    }
}

TEST(ConverterTests, AFifoOrADeviceFailsAtOnceWithoutBeingOpened) {
    namespace fs = std::filesystem;
    fs::path const folder = fs::temp_directory_path() / ("ConverterTests-fifo-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A converter that tried would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "clip.mov").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "photo.heic").c_str(), 0600), 0);
    // /dev/zero is a device whose data has no end. It also has no extension, so expecting a
    // failure for it shows that the check covers names that are not recognised as media.
    std::vector<std::string> const sources{(folder / "clip.mov").string(), (folder / "photo.heic").string(),
                                           "/dev/zero"};

    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    std::string const failure = ConvertFailure(
        [&] { impl.Convert(Paths(sources), (folder / "out").string(), BothFormats(), {}, true); });
    // With three failures the message takes its list form, one indented line per file, so the
    // search is for whole list entries.
    for (std::string const name : {"clip.mov", "photo.heic", "zero"}) {
        EXPECT_NE(failure.find("  - " + name + ": Not a regular file"), std::string::npos) << failure;
    }
    for (std::string const& source : sources) {
        EXPECT_EQ(log.OutputOf(source), "(not handed out)") << source;
    }
    fs::remove_all(folder);
}

TEST(ConverterTests, ReservationsNumberBeforeTheExtension) {
    // The number goes before the last dot of the file name, and dots in folder names do not count:
    // `a.b/name` becomes `a.b/name-1`. A numbered name is reserved like any other, which is why
    // asking for x.tar-1.jpg at the end yields x.tar-1-1.jpg.
    HEIC::OutputReservations reservations;
    EXPECT_EQ(reservations.Reserve("/out/a.b/name"), "/out/a.b/name");
    EXPECT_EQ(reservations.Reserve("/out/a.b/name"), "/out/a.b/name-1");
    EXPECT_EQ(reservations.Reserve("/out/x.tar.jpg"), "/out/x.tar.jpg");
    EXPECT_EQ(reservations.Reserve("/out/x.tar.jpg"), "/out/x.tar-1.jpg");
    EXPECT_EQ(reservations.Reserve("/out/x.tar.jpg"), "/out/x.tar-2.jpg");
    EXPECT_EQ(reservations.Reserve("/out/x.tar-1.jpg"), "/out/x.tar-1-1.jpg");
}

// What a step does with its file: succeed, or throw one of these.
enum class Outcome { Succeed, Message, MessageWithNewline, EmptyMessage, NotAnException };

struct FailureCase {
    std::string label;
    // The position is the file's number: entry 2 decides what happens to f2.heic.
    std::vector<Outcome> outcomes;
    // The whole text expected from `ConvertFailure`, hence "no failure" for a batch that succeeds.
    std::string text;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; otherwise
// it would print the raw bytes of the struct.
void PrintTo(FailureCase const& failure, std::ostream* stream) {
    *stream << failure.label;
}

std::string FileName(std::size_t index) {
    std::string name = std::to_string(index);
    return name.insert(0, 1, 'f') + ".heic";
}

// Builds the expected list for files `first` up to but not including `last`, so `ListOf(0, 10)`
// covers f0.heic to f9.heic, ten lines, each with its newline.
std::string ListOf(std::size_t first, std::size_t last) {
    std::string lines;
    for (std::size_t index = first; index < last; ++index) {
        lines += "  - " + FileName(index) + ": failure " + std::to_string(index) + "\n";
    }
    return lines;
}

class FailureTexts : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTexts, ListTheFailedFilesInOrder) {
    std::vector<Outcome> const& outcomes = GetParam().outcomes;
    HEIC::Converter::IMPL impl;
    // One worker at a time, so the failures are recorded in file order.
    impl.maxTasks = 1;
    std::vector<std::string> names;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        names.push_back("/in/" + FileName(index));
    }
    impl.fileSteps = [&](FileJob const& job) {
        // The job carries no position, so it is looked up from the path: /in/f2.heic is entry 2.
        // `names` is complete before Convert starts and is not changed afterwards.
        std::size_t const index = std::find(names.begin(), names.end(), job.file.GetPath()) - names.begin();
        std::string const message = "failure " + std::to_string(index);
        switch (outcomes[index]) {
        case Outcome::Succeed:
            return;
        case Outcome::Message:
            throw std::runtime_error(message);
        case Outcome::MessageWithNewline:
            // In a list, a message that brings its own newline must not leave a blank line behind
            // it; a lone failure keeps the newline as it came.
            throw std::runtime_error(message + "\n");
        case Outcome::EmptyMessage:
            throw std::runtime_error("");
        case Outcome::NotAnException:
            // An int carries no text, so the report has to fall back to "Unknown error". Left
            // uncaught on a worker thread, it would end the whole process.
            throw 42;
        }
    };
    EXPECT_EQ(ConvertFailure([&] { impl.Convert(Paths(names), "/out", BothFormats(), {}, true); }),
              GetParam().text);
    EXPECT_EQ(impl.runningTasks, 0u);
}

using enum Outcome;

// Ten and eleven failures are the two sides of a limit: ten are listed in full, while eleven give
// the true count, the word "including" and the first ten alone. One failure gets a single sentence
// with no list. Test names come from the index because GoogleTest does not accept the spaces and
// commas of the labels.
INSTANTIATE_TEST_SUITE_P(
    ConverterTests, FailureTexts,
    testing::Values(
        FailureCase{"one", {Succeed, Message, Succeed}, "Failed to convert f1.heic: failure 1"},
        FailureCase{
            "one ending in a newline", {MessageWithNewline}, "Failed to convert f0.heic: failure 0\n"},
        FailureCase{"two",
                    {Message, Succeed, Message},
                    "Failed to convert 2 items:\n\n  - f0.heic: failure 0\n  - f2.heic: failure 2\n"},
        FailureCase{"messages with newline, empty, not an exception",
                    {MessageWithNewline, EmptyMessage, NotAnException},
                    "Failed to convert 3 items:\n\n  - f0.heic: failure 0\n  - f1.heic: \n  - f2.heic: "
                    "Unknown error\n"},
        FailureCase{"ten", std::vector<Outcome>(10, Message),
                    "Failed to convert 10 items:\n\n" + ListOf(0, 10)},
        FailureCase{"eleven", std::vector<Outcome>(11, Message),
                    "Failed to convert 11 items, including:\n\n" + ListOf(0, 10)},
        FailureCase{"none", {Succeed, Succeed}, "no failure"}),
    [](testing::TestParamInfo<FailureCase> const& info) { return "case" + std::to_string(info.index); });

TEST(ConverterTests, NeverMoreThanMaxTasksWorkersAtOnce) {
    HEIC::Converter::IMPL impl;
    impl.maxTasks = 3;
    std::size_t const fileCount = 12;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t alive = 0;
    std::size_t arrived = 0;
    std::size_t peak = 0;
    // A step counts itself in `alive` on entry and out just before it returns, so `peak` is the
    // largest number of steps seen inside at the same moment. The timed wait keeps a dispatcher
    // that starts too few workers from hanging the test.
    impl.fileSteps = [&](FileJob const&) {
        std::unique_lock lock(mutex);
        ++arrived;
        peak = std::max(peak, ++alive);
        changed.notify_all();
        // Hold every worker until the limit is reached (or no more can come), so the dispatcher is
        // tempted to start one too many.
        changed.wait_for(lock, std::chrono::seconds(10),
                         [&] { return alive >= impl.maxTasks || arrived == fileCount; });
        lock.unlock();
        // Sleeps without the lock but still counted in `alive`, so that a fourth worker started
        // too early could get in and raise the peak to 4.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        lock.lock();
        --alive;
    };
    std::vector<std::string> names;
    for (std::size_t index = 0; index < fileCount; ++index) {
        names.push_back("/in/" + FileName(index));
    }
    EXPECT_EQ(impl.Convert(Paths(names), "/out", BothFormats(), {}, true), 0u);
    EXPECT_EQ(arrived, fileCount);
    // Equality tests both directions: the limit of 3 is not exceeded, and it is actually used.
    EXPECT_EQ(peak, impl.maxTasks);
}

struct AdmissionCase {
    char const* name;
    std::uint64_t budget;
    // Both the number the videos wait for and the highest number allowed, since the test compares
    // it for equality.
    std::size_t videosAtOnce;
    // The processor threads given to each of the videos that start together.
    unsigned share;
};

void PrintTo(AdmissionCase const& admission, std::ostream* stream) {
    *stream << admission.name;
}

// The shape of the test clips: what one of them is estimated to take decides how many run at once.
HEIC::VideoShape const tinyClip{{64, 64}, {64, 64}};

class VideoAdmission : public testing::TestWithParam<AdmissionCase> {};

// Three real HEVC clips ahead of four photos. Each video holds its worker until as many videos as the
// case expects run together and every photo has been handed out: photos must pass the waiting videos.
TEST_P(VideoAdmission, VideosStartAsTheBudgetAllowsWhilePhotosGoOn) {
    MediaFixtures::ScratchFolder folder;
    std::vector<std::string> names;
    for (std::string const name : {"a.mov", "b.mov", "c.mov"}) {
        MediaFixtures::WriteHEVCClip(folder / name, 2, 64, 64);
        names.push_back((folder / name).string());
    }
    // The photos are names without files behind them; the step returns before anything would read
    // them.
    for (std::string const name : {"d.heic", "e.heic", "f.heic", "g.heic"}) {
        names.push_back((folder / name).string());
    }
    HEIC::Converter::IMPL impl;
    // Seven files and eight slots: the worker limit cannot be what holds a video back, which
    // leaves the memory budget and the processor threads.
    impl.maxTasks = 8;
    impl.processorThreads = 8;
    impl.videoMemoryBudget = GetParam().budget;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t videosRunning = 0;
    std::size_t mostVideos = 0;
    std::size_t photos = 0;
    std::vector<unsigned> shares;
    impl.fileSteps = [&](FileJob const& job) {
        std::unique_lock lock(mutex);
        // Photos return at once, but wake the waiting videos, whose condition includes the photo
        // count.
        if (job.params.videoFormat == None) {
            ++photos;
            changed.notify_all();
            return;
        }
        // A job without a grant is recorded as 0, which matches neither expected share and so
        // fails the comparison below.
        shares.push_back(job.video.grant ? job.video.grant->threads.processorThreads : 0);
        mostVideos = std::max(mostVideos, ++videosRunning);
        changed.notify_all();
        // Waits on the highest count so far rather than the current one: once two videos have met,
        // the condition stays true after one of them leaves, and a later video running alone does
        // not wait in vain.
        changed.wait_for(lock, std::chrono::seconds(20),
                         [&] { return mostVideos >= GetParam().videosAtOnce && photos == 4; });
        --videosRunning;
    };
    EXPECT_EQ(impl.Convert(Paths(names), "/out", BothFormats(), {}, true), 0u);
    EXPECT_EQ(photos, 4u);
    EXPECT_EQ(mostVideos, GetParam().videosAtOnce);
    ASSERT_EQ(shares.size(), 3u);
    // The last video may find itself alone and take more.
    for (std::size_t video = 0; video < GetParam().videosAtOnce; ++video) {
        EXPECT_EQ(shares[video], GetParam().share) << video;
    }
}

// The first budget is exactly the estimate for one clip using 8 threads, so one video fits and
// takes all 8, and the next waits for it. The second budget is far beyond what three small clips
// need, so threads decide: 8 of them at four per video make two videos with 4 each.
INSTANTIATE_TEST_SUITE_P(
    ConverterTests, VideoAdmission,
    testing::Values(AdmissionCase{"EstimatesOverTheBudgetRunOneAtATime",
                                  HEIC::EstimateVideoPeak(tinyClip, HEIC::VideoThreads::ForShare(8)), 1, 8},
                    AdmissionCase{"AmpleMemoryRunsAVideoPerFourThreads", std::uint64_t{1} << 50, 2, 4}),
    [](testing::TestParamInfo<AdmissionCase> const& info) { return info.param.name; });

// On Linux this folder holds one entry per thread of the process, the main thread included.
std::size_t ThreadsOfThisProcess() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Serves as an identity for the stack and is not read through: `pthread_attr_getstack` gives its
// lowest address. The attributes are destroyed because `pthread_getattr_np` may allocate memory
// for them.
void* StackOfThisThread() {
    pthread_attr_t attributes;
    void* stack = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &stack, &size);
        pthread_attr_destroy(&attributes);
    }
    return stack;
}

TEST(ConverterTests, ALongBatchJoinsItsEndedWorkersAsItGoes) {
    HEIC::Converter::IMPL impl;
    impl.maxTasks = 2;
    std::size_t const fileCount = 200;
    // The thread sanitizer starts a thread of its own with the first thread created: one started and joined
    // first makes the count below include it.
    std::thread([] {}).join();
    std::size_t const threadsBefore = ThreadsOfThisProcess();
    std::mutex mutex;
    std::set<void*> stacks;
    std::size_t mostThreads = 0;
    // Counts from inside a worker, while at least that worker is alive. With `maxTasks` at 2, the
    // total may exceed the earlier count by no more than 2.
    impl.fileSteps = [&](FileJob const&) {
        std::lock_guard lock(mutex);
        stacks.insert(StackOfThisThread());
        mostThreads = std::max(mostThreads, ThreadsOfThisProcess());
    };
    std::vector<std::string> names;
    for (std::size_t index = 0; index < fileCount; ++index) {
        names.push_back("/in/" + FileName(index));
    }
    EXPECT_EQ(impl.Convert(Paths(names), "/out", BothFormats(), {}, true), 0u);

    // Running or ended, a worker's thread counts until it is joined.
    EXPECT_LE(mostThreads, threadsBefore + impl.maxTasks);
    // A joined thread's stack goes to the next thread; a thread not joined keeps its own, so a dispatcher
    // that joined only at the end would have used one stack per file.
    EXPECT_LT(stacks.size(), fileCount / 4) << stacks.size() << " stacks for " << fileCount << " files";
}

TEST(ConverterTests, MaxTasksLeavesOneThreadAndIsAtLeastOne) {
    // One thread is left over, so 16 give 15 and 3 give 2, but 0 and 1 still give 1. Zero is a
    // real input: `std::thread::hardware_concurrency` returns it when the number is unknown.
    std::vector<std::pair<unsigned, std::uint32_t>> const table = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {16, 15}};
    for (auto const& [threads, tasks] : table) {
        EXPECT_EQ(HEIC::Converter::IMPL::MaxTasksFor(threads), tasks) << threads << " hardware threads";
    }
}

TEST(ConverterTests, CancelBeforeTheFirstFileStartsNoTask) {
    HEIC::Converter::IMPL impl;
    JobLog log;
    impl.fileSteps = log.Step();
    // Set before Convert, which therefore must not clear the flag when it starts.
    impl.cancelled = true;
    EXPECT_EQ(impl.Convert(Paths({"/in/a.heic", "/in/b.mov"}), "/out", BothFormats(), {}, true), 0u);
    EXPECT_TRUE(log.jobs.empty());

    HEIC::Converter converter;
    converter.Cancel();
    EXPECT_TRUE(converter.IsCancelled());
    // No step is set and the file does not exist, so handing it out would end in an exception.
    // Returning 0 shows that it was not started.
    EXPECT_EQ(converter.Convert(Paths({"/in/a.heic"}), HEIC::Path("/out"), BothFormats(), true), 0u);
}

TEST(ConverterTests, CancelSkipsTheFilesNotYetHandedOut) {
    HEIC::Converter::IMPL impl;
    // With a single slot, the second file has to wait until the first step is over, and by then
    // the flag is set. With more slots, b.heic could be handed out before the cancel.
    impl.maxTasks = 1;
    JobLog log;
    impl.fileSteps = [&](FileJob const& job) {
        log.Step()(job);
        impl.cancelled = true;
    };
    impl.Convert(Paths({"/in/a.heic", "/in/b.heic", "/in/c.heic"}), "/out", BothFormats(), {}, true);
    EXPECT_EQ(log.jobs.size(), 1u);
    EXPECT_EQ(log.jobs.count("/in/a.heic"), 1u);
}

TEST(ConverterTests, EmptyFileNameFailsAfterTheStartedWorkersEnded) {
    HEIC::Converter::IMPL impl;
    std::atomic<bool> finished = false;
    // The pause makes the first worker outlast the discovery of the empty name. If Convert threw
    // without waiting, `finished` would still be false, and the worker would go on to write to a
    // local variable of a test that had ended.
    impl.fileSteps = [&](FileJob const&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = true;
    };
    // An empty name stops the batch with its own bare text, without the "Failed to convert" that
    // goes before the failure of a single file.
    EXPECT_EQ(ConvertFailure([&] {
                  impl.Convert(Paths({"/in/a.heic", ""}), "/out", BothFormats(), {}, true);
              }),
              "Empty file name");
    EXPECT_TRUE(finished);
    EXPECT_EQ(impl.runningTasks, 0u);
}

TEST(ConverterTests, ProgressGoesToTheCallback) {
    HEIC::Converter::IMPL impl;
    // No callback is set yet, and the report has to be dropped quietly: calling an empty
    // `std::function` would throw.
    impl.ReportProgress(5.0, "nobody listens");
    std::vector<std::pair<double, std::string>> reports;
    impl.progressCallback = [&](double progress, std::string const& message) {
        reports.emplace_back(progress, message);
    };
    impl.ReportProgress(12.5, "a.heic - Converting HEIC file");
    EXPECT_EQ(reports,
              (std::vector<std::pair<double, std::string>>{{12.5, "a.heic - Converting HEIC file"}}));
}

TEST(ConverterTests, ReleasingAnUnheldSlotIsAnError) {
    HEIC::Converter::IMPL impl;
    // The count is already 0, so a release without a matching start is reported instead of taking
    // the count below zero.
    EXPECT_EQ(ConvertFailure([&] { impl.ReleaseTaskSlot(); }), "Invalid task count");
}

TEST(ConverterTests, AMissingFileIsAFailedFile) {
    HEIC::Converter converter;
    std::string const failure = ConvertFailure(
        [&] { converter.Convert(Paths({"/in/a.heic"}), HEIC::Path("/out"), BothFormats(), true); });
    // `rfind` with position 0 tests whether the text starts this way. The reason after the colon
    // is left open and shown if the test fails.
    EXPECT_EQ(failure.rfind("Failed to convert a.heic: ", 0), 0u) << failure;
}

// The file reports of one batch, in the order they came.
struct FileReportLog {
    using State = HEIC::Converter::FileReport::State;
    // Filled without a lock; both tests that use this log set `maxTasks` to 1.
    std::vector<HEIC::Converter::FileReport> reports;

    HEIC::Converter::FileCallback Callback() {
        return [this](HEIC::Converter::FileReport const& report) { reports.push_back(report); };
    }
    // The states file `index` went through, repeated states once.
    std::vector<State> StatesOf(std::size_t index) const {
        std::vector<State> states;
        for (auto const& report : reports) {
            // Merges neighbours alone: Converting, Converting, Converted becomes two states, but a
            // return to an earlier state would still show.
            if (report.index == index && (states.empty() || states.back() != report.state)) {
                states.push_back(report.state);
            }
        }
        return states;
    }
    // Searches from the end. The file must have at least one report, because the result of the
    // search is used unchecked, and the reference holds until another report is added.
    HEIC::Converter::FileReport const& LastOf(std::size_t index) const {
        return *std::find_if(reports.rbegin(), reports.rend(),
                             [index](auto const& report) { return report.index == index; });
    }
};

TEST(ConverterTests, EachFileReportsItsStateItsProgressAndItsOutcome) {
    using State = FileReportLog::State;
    HEIC::Converter::IMPL impl;
    impl.maxTasks = 1;
    FileReportLog log;
    impl.fileCallback = log.Callback();
    std::vector<double> percents;
    impl.fileSteps = [&](FileJob const& job) {
        if (job.file.GetName() == "broken.heic") {
            // The step reports 100 and then throws, so the state has to follow the exception and
            // not the percentage.
            impl.ReportProgress(100, "broken.heic - Conversion failed");
            throw std::runtime_error("Damaged tile");
        }
        if (job.file.GetName() == "clip.mov") {
            impl.ReportProgress(40, "clip.mov - Converting video file (40%)");
            // The step stops at 60, yet the last report of this file is expected to say 100:
            // finishing supplies the final figure.
            impl.ReportProgress(60, "clip.mov - Successful");
        }
    };
    std::vector<HEIC::Path> const files = Paths({"/in/clip.mov", "/in/broken.heic", "/in/notes.txt"});
    EXPECT_EQ(ConvertFailure([&] { impl.Convert(files, "/out", BothFormats(), {}, true); }),
              "Failed to convert broken.heic: Damaged tile");

    EXPECT_EQ(log.StatesOf(0), (std::vector<State>{State::Converting, State::Converted}));
    // Entry 0 is the report that file 0 has started, so the step's own 40 comes second.
    EXPECT_EQ(log.reports[1].percent, 40.0);
    EXPECT_EQ(log.LastOf(0).percent, 100.0);
    EXPECT_EQ(log.LastOf(0).output, "/out/clip.mov");
    EXPECT_EQ(log.StatesOf(1), (std::vector<State>{State::Converting, State::Failed}));
    // The report carries the bare exception text, while the batch error above wraps the same text
    // with the file name.
    EXPECT_EQ(log.LastOf(1).reason, "Damaged tile");
    EXPECT_EQ(log.LastOf(1).output, "");
    // The unrecognised file is handed out as well, so it passes through Converting before it ends
    // as Skipped.
    EXPECT_EQ(log.StatesOf(2), (std::vector<State>{State::Converting, State::Skipped}));
}

TEST(ConverterTests, CancelledFilesAreReportedAsSuchAndAreNoFailure) {
    using State = FileReportLog::State;
    HEIC::Converter::IMPL impl;
    impl.maxTasks = 1;
    FileReportLog log;
    impl.fileCallback = log.Callback();
    // The first file is stopped half-way by the cancel; the others are never started.
    impl.fileSteps = [&](FileJob const&) {
        impl.ReportProgress(30, "a.mov - Converting video file (30%)");
        impl.cancelled = true;
        // This exception type marks a stop and not a fault: Convert returns normally, and the file
        // ends as Cancelled.
        throw HEIC::ConversionCancelled();
    };
    EXPECT_EQ(
        ConvertFailure([&] {
            impl.Convert(Paths({"/in/a.mov", "/in/b.heic", "/in/c.heic"}), "/out", BothFormats(), {}, true);
        }),
        "no failure");
    EXPECT_EQ(log.StatesOf(0), (std::vector<State>{State::Converting, State::Cancelled}));
    // The percentage stays where the cancel caught it instead of jumping to 100.
    EXPECT_EQ(log.LastOf(0).percent, 30.0);
    // One state alone, with no Converting before it, yet the files are still reported, so a
    // listener learns the end of every file in the batch.
    EXPECT_EQ(log.StatesOf(1), std::vector<State>{State::Cancelled});
    EXPECT_EQ(log.StatesOf(2), std::vector<State>{State::Cancelled});
}

} // namespace
