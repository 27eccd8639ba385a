/*
 * Runs heicconv as a separate process and judges it from outside, by its exit status, its two
 * output streams and the files it leaves. The statuses form one contract across the tests: 0 for
 * success, 1 when a file could not be handled, 2 when the command itself is refused and 130 after
 * an interrupt. Tests that write do so inside a TestFolder, and those that need real photos or
 * videos skip themselves when the corpus is absent. Plain runs go through ProcessRun::Run, while
 * the progress bar and the interrupt need RunOnTerminal, whose callback sees the output as it
 * grows.
 */
#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The order matters: is_empty throws for a path that does not exist and is true for a file of no
// bytes. A missing folder therefore gives false, so a true result also proves that the folder was
// created.
bool IsEmptyFolder(fs::path const& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

// The input and the destination both exist, which leaves the quality of 101 as the reason for the
// refusal. The complaint belongs on standard error, and standard output stays empty.
TEST(Heicconv, BadUsageExitsWith2AndNamesTheOption) {
    TestFolder folder;
    ProcessRun const run = ProcessRun::Run(
        {folder.Write("a.heic").string(), "-o", folder.MakeFolder("out").string(), "--video-quality", "101"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("--video-quality"));
    EXPECT_EQ(run.out, "");
}

TEST(Heicconv, DryRunCountsAndListsTheFilesAndWritesNothing) {
    TestFolder folder;
    fs::path const photo = folder.Write("in/IMG_0001.HEIC");
    fs::path const clip = folder.Write("in/sub/clip.mov");
    folder.Write("in/notes.txt");
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const run =
        ProcessRun::Run({(folder.Path() / "in").string(), "-o", out.string(), "--dry-run"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The whole text is compared, so this fixes the order of the list as well as the count. The
    // upper-case extension and the clip in the subfolder are included, and notes.txt is not.
    EXPECT_EQ(run.out, "2 files would be converted into " + out.string() + ":\n  " + photo.string() + "\n  " +
                           clip.string() + "\n");
    EXPECT_TRUE(IsEmptyFolder(out));
}

TEST(Heicconv, DryRunCountsOnlyTheKindsOfFileThatAreConverted) {
    TestFolder folder;
    folder.Write("in/a.heic");
    fs::path const clip = folder.Write("in/clip.mp4");
    fs::path const missing = folder.Path() / "not-yet";

    // With pictures switched off by `--image-format none`, only the clip is left of the two files,
    // which also exercises the singular "1 file". The dry run has to win over --mkdir.
    ProcessRun const run = ProcessRun::Run(
        {(folder.Path() / "in").string(), "-o", missing.string(), "--mkdir", "--image-format", "none", "-n"});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "1 file would be converted into " + missing.string() + ":\n  " + clip.string() + "\n");
    EXPECT_FALSE(fs::exists(missing)) << "a dry run created the destination";
}

TEST(Heicconv, RefusesTheFolderHoldingAnInput) {
    TestFolder folder;
    fs::path const photo = folder.Write("in/a.heic");
    ProcessRun const run = ProcessRun::Run({photo.string(), "-o", (folder.Path() / "in").string()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "heicconv: Please select a destination folder that does not contain any of the files to "
              "convert.\n");
}

TEST(Heicconv, RefusesAMissingDestinationAndCreatesItWithMkdir) {
    TestFolder folder;
    fs::path const photo = folder.Write("in/a.txt");
    // Two levels are missing, so --mkdir has to create the parent as well. The refused run must
    // leave both absent, or the second run would not test the creation.
    fs::path const missing = folder.Path() / "out/deeper";

    ProcessRun const refused = ProcessRun::Run({photo.string(), "-o", missing.string()});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_THAT(refused.err, HasSubstr("does not exist: " + missing.string()));
    EXPECT_FALSE(fs::exists(missing));

    // A text file is taken when named, and then left alone by the converter: nothing to do.
    ProcessRun const created = ProcessRun::Run({photo.string(), "-o", missing.string(), "--mkdir"});
    EXPECT_EQ(created.exitStatus, 0) << created.err;
    EXPECT_TRUE(IsEmptyFolder(missing));
}

// The destination is the existing test folder, so the missing input is what gets the command
// refused.
TEST(Heicconv, RefusesAMissingInput) {
    TestFolder folder;
    ProcessRun const run =
        ProcessRun::Run({(folder.Path() / "gone.heic").string(), "-o", folder.Path().string()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("No such file or folder: " + (folder.Path() / "gone.heic").string()));
}

// The extension gets the file accepted as an input and its content makes the conversion fail,
// hence status 1 and not the 2 of a refused command. The summary is still printed, counting 0 of
// 1.
TEST(Heicconv, AFileThatCannotBeConvertedExitsWith1AndIsNamed) {
    TestFolder folder;
    fs::path const broken = folder.Write("in/broken.heic", "not a photo at all");
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const run = ProcessRun::Run({broken.string(), "-o", out.string()});

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr("Failed to convert broken.heic: "));
    EXPECT_THAT(run.out, HasSubstr("Converted 0 of 1 file into " + out.string()));
    EXPECT_TRUE(IsEmptyFolder(out));
}

// Same failing input as in the test above, but here the summary must vanish while the error line
// stays.
TEST(Heicconv, QuietPrintsOnlyErrors) {
    TestFolder folder;
    fs::path const broken = folder.Write("in/broken.heic", "not a photo at all");
    ProcessRun const run = ProcessRun::Run({broken.string(), "-o", folder.MakeFolder("out").string(), "-q"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Failed to convert broken.heic: "));
}

// Only joins the path and does not look whether the file is there. A caller has to check that and
// skip, since the corpus may not be installed.
fs::path CorpusFile(std::string const& relative) {
    return fs::path(HEIC_CORPUS_DIR) / relative;
}

// An H.264 video needs no conversion: it is copied as it is, which makes a quick batch that succeeds.
constexpr char const* playableVideo = "videos/h264-720p-aac.mov";

TEST(Heicconv, EveryFileConvertedExitsWith0AndPrintsALinePerFile) {
    fs::path const video = CorpusFile(playableVideo);
    if (!fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");

    ProcessRun const run = ProcessRun::Run({video.string(), "-o", out.string()});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out,
                ::testing::StartsWith("[1/1] h264-720p-aac.mov - Successful\nConverted 1 of 1 file into " +
                                      out.string()));
    // Equal sizes stand for an unchanged copy: a truncated or re-encoded video would hardly have
    // the same length.
    EXPECT_EQ(fs::file_size(out / "h264-720p-aac.mov"), fs::file_size(video));
}

// A file of several pictures, one that fails and a video: one line and one count per file, the extra
// pictures named in their file's line.
TEST(Heicconv, CountsFilesNotPictures) {
    fs::path const several = CorpusFile("images/pug-64x64-thumbnails.heic");
    fs::path const broken = CorpusFile("images/corrupted.heic");
    fs::path const video = CorpusFile(playableVideo);
    if (!fs::exists(several) || !fs::exists(broken) || !fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    struct Case {
        std::vector<fs::path> inputs;
        // Each text must be followed directly by a line end in the output, so nothing may trail
        // behind it.
        std::vector<std::string> lines;
        std::string summary;
    };
    std::string const severalLine =
        "pug-64x64-thumbnails.heic - Conversion successful (also pug-64x64-thumbnails-2.jpg and "
        "pug-64x64-thumbnails-3.jpg)";
    // The case with three inputs leaves out the "[n/3]" prefix, so it holds in whatever order the
    // files finish. With a single input the prefix can only be "[1/1]". The corrupted photo is
    // counted among the inputs but not among the converted, which gives 2 of 3.
    Case const cases[] = {
        {{several}, {"[1/1] " + severalLine}, "Converted 1 of 1 file"},
        {{several, broken, video},
         {severalLine, "corrupted.heic - Conversion failed", "h264-720p-aac.mov - Successful"},
         "Converted 2 of 3 files"},
    };
    for (Case const& c : cases) {
        // A new folder per case is needed because both write the same picture names. Outputs left
        // by the first case would satisfy the file check of the second.
        TestFolder folder;
        fs::path const out = folder.MakeFolder("out");
        std::vector<std::string> arguments{"-o", out.string()};
        for (fs::path const& input : c.inputs) {
            arguments.push_back(input.string());
        }
        ProcessRun const run = ProcessRun::Run(arguments);
        for (std::string const& line : c.lines) {
            EXPECT_THAT(run.out, ::testing::HasSubstr(line + "\n"));
        }
        // For three inputs this looks for "[1/3] ", "[2/3] " and "[3/3] ". The check after the
        // loop rules out "[4/", which would appear if the extra pictures were counted as files of
        // their own.
        for (std::size_t finished = 1; finished <= c.inputs.size(); ++finished) {
            // Built piece by piece: GCC 12 warns wrongly (restrict) on the one-expression form.
            std::string count = "[";
            count.append(std::to_string(finished))
                .append("/")
                .append(std::to_string(c.inputs.size()))
                .append("] ");
            EXPECT_THAT(run.out, ::testing::HasSubstr(count)) << run.out;
        }
        EXPECT_THAT(run.out,
                    ::testing::Not(::testing::HasSubstr("[" + std::to_string(c.inputs.size() + 1) + "/")));
        EXPECT_THAT(run.out, ::testing::HasSubstr(c.summary + " into " + out.string()));
        // The file of several pictures is an input in both cases, so its third picture must exist
        // in both, also when another file of the batch fails.
        EXPECT_TRUE(fs::exists(out / "pug-64x64-thumbnails-3.jpg"));
    }
}

TEST(Heicconv, OnATerminalShowsOneProgressBar) {
    fs::path const video = CorpusFile(playableVideo);
    if (!fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;

    // The callback does nothing, as this run only needs a terminal for its output.
    ProcessRun const run = ProcessRun::RunOnTerminal(
        {video.string(), "-o", folder.MakeFolder("out").string()}, [](int, std::string const&) {});

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The carriage return takes the cursor back to the start of the line, so the bar is redrawn in
    // place.
    EXPECT_THAT(run.out, HasSubstr("\r[########################] 100%  1/1 files  "));
    EXPECT_THAT(run.out, HasSubstr(" left  h264-720p-aac.mov - Successful"));
    // On a terminal the bar takes the place of the numbered lines that the same video gets when
    // the output is not a terminal.
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("[1/1]")));
}

TEST(Heicconv, OnATerminalTheBarEndsFullWithTheFilesConvertedAndFailed) {
    fs::path const video = CorpusFile(playableVideo);
    if (!fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const copied = folder.Path() / "in" / "clip.mov";
    // copy_file does not create missing parents, so the folder has to be made first. Clip and
    // broken photos share it, so that naming the folder yields a batch of three.
    fs::create_directories(copied.parent_path());
    fs::copy_file(video, copied);
    // Photos that fail before they report any progress of their own.
    folder.Write("in/broken-1.heic", "not a photo at all");
    folder.Write("in/broken-2.heic", "not a photo either");

    ProcessRun const run =
        ProcessRun::RunOnTerminal({(folder.Path() / "in").string(), "-o", folder.MakeFolder("out").string()},
                                  [](int, std::string const&) {});

    EXPECT_EQ(run.exitStatus, 1);
    // The terminal ends lines with "\r\n": the last bar is the last one redrawn.
    std::string const lastBar = run.out.substr(run.out.rfind("\r["));
    // The bar measures finished files, not successful ones: one converted and two failed make 3/3
    // and 100%. Failures that never reported progress must still fill their share.
    EXPECT_THAT(lastBar, HasSubstr("[########################] 100%  3/3 files  "));
    EXPECT_THAT(lastBar, HasSubstr(" left  1 converted, 2 failed"));
}

TEST(Heicconv, QuietPrintsNothingOfTheDecodersNotesOnASuccessfulPhoto) {
    // Its tiles outgrow the first staging buffer, which the tile reader notes in FFmpeg's log.
    fs::path const photo = CorpusFile("images/nokia-autumn-1440x960.heic");
    if (!fs::exists(photo)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    // The photo is converted once with -q and once without. Standard error must be empty both
    // times, which shows that the decoder's note is kept back by default and not merely by -q.
    // Standard output has to be empty only in the quiet round.
    for (std::vector<std::string> const& quiet :
         {std::vector<std::string>{"-q"}, std::vector<std::string>{}}) {
        std::vector<std::string> arguments{photo.string(), "-o", folder.MakeFolder("out").string()};
        arguments.insert(arguments.end(), quiet.begin(), quiet.end());
        ProcessRun const run = ProcessRun::Run(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Allocating more space")));
        if (!quiet.empty()) {
            EXPECT_EQ(run.out, "");
        }
    }
}

// Files that cannot be written in full (every file of the run limited to 64 KiB, as on a full disk) fail
// with the system's reason, photo or video, and leave nothing.
TEST(Heicconv, AnOutputThatCannotBeWrittenSaysWhy) {
    for (char const* name : {"images/nokia-autumn-1440x960.heic", "videos/hevc-1080p30-aac.mov"}) {
        fs::path const source = CorpusFile(name);
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
        }
        TestFolder folder;
        fs::path const out = folder.MakeFolder("out");
        // The limit and the ignored signal pass to the program, which then sees its writes fail.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends a process that writes past the limit. Ignored, it lets the write
        // fail with EFBIG instead, whose system text is the "File too large" expected below. An
        // ignored signal stays ignored across exec.
        auto const previous = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops, to 65536 bytes. The hard limit keeps its value, because an
        // unprivileged process could not raise it again and the restore below would fail.
        rlimit const limit{64 * 1024, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProcessRun const run = ProcessRun::Run({source.string(), "-o", out.string()});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and handler belong to this test process too, so both are put back before anything
        // is checked. Keep assertions that return early out of the stretch between setting and
        // restoring them.
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_THAT(run.err, HasSubstr(source.filename().string() + ": ")) << name;
        EXPECT_THAT(run.err, HasSubstr("File too large")) << name;
        // The part written before the limit was reached must be gone as well.
        EXPECT_TRUE(fs::is_empty(out)) << name;
    }
}

TEST(Heicconv, FFmpegsOwnLinesComeOnlyWithVerbose) {
    // The clip's metadata track has no decoder, which FFmpeg says when the video is opened.
    fs::path const video = CorpusFile("videos/androidx-h265_with_metadata_track.mp4");
    if (!fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    for (bool const verbose : {false, true}) {
        std::vector<std::string> arguments{video.string(), "-o", folder.MakeFolder("out").string()};
        if (verbose) {
            arguments.push_back("--verbose");
        }
        ProcessRun const run = ProcessRun::Run(arguments);
        // A track without a decoder is no reason to fail: the video converts in both rounds, and
        // only what is said about it differs.
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        if (verbose) {
            EXPECT_THAT(run.err, HasSubstr("Failed to find decoder for stream"));
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    // Quiet and verbose contradict each other, so giving both is bad usage and not a matter of
    // which comes last.
    EXPECT_EQ(ProcessRun::Run({video.string(), "-o", folder.Path().string(), "-q", "-v"}).exitStatus, 2);
}

TEST(Heicconv, ThumbnailOfAPhotoOrAVideoIsASmallJpeg) {
    struct Case {
        char const* source;
        // Name expected inside the destination: the source's stem with `.jpg`, for photo and video
        // alike.
        char const* thumbnail;
    };
    // A photo with a thumbnail item, an overlay picture, a picture with alpha, and a video whose first
    // frame becomes the thumbnail.
    Case const cases[] = {{"images/pug-64x64-thumbnails.heic", "pug-64x64-thumbnails.jpg"},
                          {"images/nokia-overlay-1000x680.heic", "nokia-overlay-1000x680.jpg"},
                          {"images/alpha-512x512.heic", "alpha-512x512.jpg"},
                          {"videos/hevc-720p-rotate90.mov", "hevc-720p-rotate90.jpg"}};
    for (Case const& c : cases) {
        fs::path const source = CorpusFile(c.source);
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
        }
        TestFolder folder;
        fs::path const thumbnail = folder.Path() / "thumbs" / c.thumbnail;

        // The folder `thumbs` does not exist yet, so --mkdir is required here.
        ProcessRun const run = ProcessRun::Run(
            {"--thumbnail", source.string(), "-o", (folder.Path() / "thumbs").string(), "--mkdir"});

        EXPECT_EQ(run.exitStatus, 0) << c.source << ": " << run.err;
        // Standard output holds the thumbnail's path and a line end, nothing more, so a caller can
        // read it as it is.
        EXPECT_EQ(run.out, thumbnail.string() + "\n");
        EXPECT_EQ(run.err, "") << c.source << ": warnings are not shown for a thumbnail";
        std::ifstream file(thumbnail, std::ios::binary);
        // FF D8 is the marker that opens a JPEG. The buffer starts as zeros, so a file that is
        // missing or too short fails the comparison instead of matching by chance.
        char start[2] = {};
        file.read(start, 2);
        EXPECT_EQ(std::string(start, 2), "\xFF\xD8") << c.source << ": not a JPEG";
    }
}

// The width and height a PNG's header gives, 0 x 0 for anything else.
std::pair<std::uint32_t, std::uint32_t> PNGSize(fs::path const& file) {
    std::ifstream stream(file, std::ios::binary);
    // 24 bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type, then the
    // width at 16 and the height at 20.
    unsigned char header[24] = {};
    stream.read(reinterpret_cast<char*>(header), sizeof header);
    // A file shorter than the header puts the stream into a failed state, which is tested before
    // the bytes are. Offsets 1 to 3 of the signature spell "PNG".
    if (!stream || std::string(reinterpret_cast<char*>(header) + 1, 3) != "PNG") {
        return {0, 0};
    }
    // PNG numbers are big-endian. The bytes are widened to 32 unsigned bits before the shift,
    // since a plain byte would become a signed int and a high one would run into its sign. 00 00
    // 01 00 gives 256.
    auto const big = [&header](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return {big(16), big(20)};
}

// What a file manager runs: a size and the exact file to write, a PNG fitted into that square.
TEST(Heicconv, ThumbnailerCommandWritesAPNGOfTheAskedSizeToTheGivenFile) {
    struct Case {
        char const* source;
        char const* side;
        // The longer side fills the square and the other keeps the proportion. For 451 x 461 in
        // 128 the width is 451 * 128 / 461, about 125.2, so 125. The upright 720 x 1280 video
        // gives 720 * 128 / 1280 = 72.
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    // A landscape photo with a thumbnail item, one whose primary is used, and a video shot upright.
    Case const cases[] = {{"images/iphone7.heic", "256", {256, 192}},
                          {"images/rainbow-451x461.heic", "128", {125, 128}},
                          {"videos/hevc-720p-rotate90.mov", "128", {72, 128}}};
    for (Case const& c : cases) {
        fs::path const source = CorpusFile(c.source);
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
        }
        TestFolder folder;
        // The name has nothing of the source's in it, so finding the picture there shows that the
        // given path is used exactly.
        fs::path const output = folder.MakeFolder("thumbs") / "gnome-desktop-thumbnailer.png";

        ProcessRun const run = ProcessRun::Run(
            {"--quiet", "--thumbnail", source.string(), "--size", c.side, "--output-file", output.string()});

        EXPECT_EQ(run.exitStatus, 0) << c.source << ": " << run.err;
        // Without --quiet a thumbnail run prints the path it wrote.
        EXPECT_EQ(run.out, "") << c.source;
        EXPECT_EQ(PNGSize(output), c.size) << c.source;
        // The distance between the two iterators is the number of entries in the folder, and the
        // thumbnail should be the only one.
        EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1)
            << c.source << ": the scratch folder was left behind";
    }
}

// The file:// address of a path, as file managers write it: everything but unreserved characters escaped.
std::string FileAddress(fs::path const& path) {
    std::string address = "file://";
    // Taking the bytes as unsigned keeps isalnum defined for values above 127 and makes the format
    // below print C3, where a negative char would widen to FFFFFFC3.
    for (unsigned char const c : path.string()) {
        if (std::isalnum(c) ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            address += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating NUL. A space becomes
            // `%20`, '#' becomes `%23`, and an é in UTF-8 becomes the two escapes `%C3%A9`.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            address += escaped;
        }
    }
    return address;
}

// A file manager names the file by path or by address, and keeps the thumbnail while its time is the
// source's: a photo's and a video's thumbnail, in a file of its own or in a folder.
TEST(Heicconv, ThumbnailerTakesTheFileByAddressAndGivesTheThumbnailTheSourcesTime) {
    struct Case {
        char const* source;
        bool intoFolder;
    };
    Case const cases[] = {{"images/iphone7.heic", false},
                          {"videos/hevc-720p-rotate90.mov", false},
                          {"videos/hevc-720p-rotate90.mov", true}};
    for (Case const& c : cases) {
        fs::path const original = CorpusFile(c.source);
        if (!fs::exists(original)) {
            GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
        }
        TestFolder folder;
        // The space, the '#' and the two-byte letter each need escaping. Left bare, the '#' would
        // begin a fragment and cut the path short.
        fs::path const source = folder.MakeFolder("My Photos #1 caf\xC3\xA9") / original.filename();
        fs::copy_file(original, source);
        // Moving the time back 400 days sets it well apart from the moment of the run, so a
        // thumbnail that merely kept its own creation time could not pass.
        fs::file_time_type const taken = fs::last_write_time(source) - std::chrono::hours(24 * 400);
        fs::last_write_time(source, taken);
        fs::path const thumbs = folder.MakeFolder("thumbs");
        std::vector<std::string> arguments{"--quiet", "--thumbnail", FileAddress(source)};
        if (c.intoFolder) {
            arguments.insert(arguments.end(), {"-o", thumbs.string()});
        } else {
            arguments.insert(arguments.end(),
                             {"--size", "128", "--output-file", (thumbs / "t.png").string()});
        }

        ProcessRun const run = ProcessRun::Run(arguments);

        ASSERT_EQ(run.exitStatus, 0) << c.source << ": " << run.err;
        std::vector<fs::path> written;
        for (auto const& entry : fs::directory_iterator(thumbs)) {
            written.push_back(entry.path());
        }
        // ASSERT and not EXPECT, because front() on an empty vector is undefined. It also shows
        // that no scratch folder remains beside the thumbnail.
        ASSERT_EQ(written.size(), 1u) << c.source;
        EXPECT_EQ(fs::last_write_time(written.front()), taken)
            << c.source << " into a folder: " << c.intoFolder;
    }
}

// The extension of the output file selects the format: `.jpg` gives a JPEG here, where `.png`
// gives a PNG in the tests above. It also shows that --size may be left out.
TEST(Heicconv, ThumbnailerCommandWritesAJPEGWhenTheFileIsNamedSo) {
    fs::path const source = CorpusFile("images/pug-64x64-thumbnails.heic");
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const output = folder.Path() / "thumb.jpg";
    ProcessRun const run =
        ProcessRun::Run({"--thumbnail", source.string(), "--output-file", output.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, output.string() + "\n");
    std::ifstream file(output, std::ios::binary);
    char start[2] = {};
    file.read(start, 2);
    EXPECT_EQ(std::string(start, 2), "\xFF\xD8");
}

TEST(Heicconv, ThumbnailerCommandThatFailsLeavesTheOutputAndTheSourceAlone) {
    TestFolder folder;
    fs::path const broken = folder.Write("in/broken.heic", "not a photo at all");
    fs::path const output = folder.Path() / "in" / "thumb.png";
    ProcessRun const failed =
        ProcessRun::Run({"--thumbnail", broken.string(), "--output-file", output.string()});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_THAT(failed.err, ::testing::StartsWith("heicconv: "));
    // The one entry allowed is broken.heic itself, as the output was meant to go into the same
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path() / "in"), fs::directory_iterator()), 1)
        << "a failed thumbnail left a file or its scratch folder behind";

    // Here the output is the source itself. Reading the file back afterwards proves that it was
    // refused before anything was written over it.
    ProcessRun const onto =
        ProcessRun::Run({"--thumbnail", broken.string(), "--output-file", broken.string()});
    EXPECT_EQ(onto.exitStatus, 1);
    EXPECT_THAT(onto.err, HasSubstr("would replace its source"));
    std::ifstream kept(broken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a photo at all");
}

// The destination is the parent of the source's folder and is therefore acceptable, which leaves
// the photo's content as the cause of the failure.
TEST(Heicconv, ThumbnailOfADamagedPhotoFailsWith1) {
    TestFolder folder;
    fs::path const broken = folder.Write("in/broken.heic", "not a photo at all");
    ProcessRun const run = ProcessRun::Run({"--thumbnail", broken.string(), "-o", folder.Path().string()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, ::testing::StartsWith("heicconv: "));
    EXPECT_FALSE(fs::exists(folder.Path() / "broken.jpg"));
}

// A thumbnail takes the source's stem with `.jpg`, so that of a.jpg would land on a.jpg itself.
// The folder is refused as bad usage with status 2, as it is for a conversion.
TEST(Heicconv, ThumbnailIsNotWrittenBesideItsSource) {
    TestFolder folder;
    fs::path const photo = folder.Write("in/a.jpg");
    ProcessRun const run =
        ProcessRun::Run({"--thumbnail", photo.string(), "-o", (folder.Path() / "in").string()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_THAT(run.err, HasSubstr("does not contain any of the files to convert."));
}

TEST(Heicconv, InfoPrintsTheBoxTree) {
    fs::path const photo = CorpusFile("images/pug-64x64-thumbnails.heic");
    if (!fs::exists(photo)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    ProcessRun const run = ProcessRun::Run({"--info", photo.string()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // ftyp and meta are boxes at the top level of a HEIF file, so finding both shows that the tree
    // was read past its first box.
    EXPECT_THAT(run.out, HasSubstr("[ ftyp ]"));
    EXPECT_THAT(run.out, HasSubstr("[ meta ]"));
}

TEST(Heicconv, InfoOnAFileThatIsNoMediaFileFails) {
    TestFolder folder;
    // The explicit length of 6 is needed, since the text begins with NUL bytes and would otherwise
    // be taken as empty. Read as a box, the first four bytes give a size of 2, less than the 8
    // bytes of a box header.
    fs::path const text = folder.Write("notes.txt", std::string("\0\0\0\x02xy", 6));
    ProcessRun const run = ProcessRun::Run({"--info", text.string()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_THAT(run.err, HasSubstr(text.string() + ": "));
}

TEST(Heicconv, InterruptDuringAVideoStopsItLeavesNoPartialOutputAndExitsWith130) {
    fs::path const video = CorpusFile("videos/hevc-1080p30-aac.mov");
    if (!fs::exists(video)) {
        GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");
    // Set from inside the callback, it makes sure that one signal is sent, although the message
    // stays in the collected output on later calls.
    bool interrupted = false;

    ProcessRun const run = ProcessRun::RunOnTerminal(
        {video.string(), "-o", out.string()}, [&](int pid, std::string const& outputSoFar) {
            // The transcoding starts right after this message; the engine checks for a cancel on every
            // step of its progress.
            if (!interrupted &&
                outputSoFar.find("hevc-1080p30-aac.mov - Converting video file") != std::string::npos) {
                // Becomes true only if the signal was delivered, so a failed kill is tried again
                // on the next call.
                interrupted = kill(pid, SIGINT) == 0;
            }
        });

    // Checked first: if the message never appeared, no signal was sent and the checks below would
    // blame the wrong thing.
    ASSERT_TRUE(interrupted) << run.out;
    // 130 follows the shell convention of 128 plus the signal number, SIGINT being 2.
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr("heicconv: cancelled"));
    EXPECT_THAT(run.out, HasSubstr("Cancelling"));
    EXPECT_TRUE(IsEmptyFolder(out)) << "something of the stopped video was left in " << out;
}

} // namespace
