// A batch meets the faults of a real machine: a destination that cannot be written or disappears, a
// source that is gone before its turn, a full disk, and a cancel at any moment. Whatever happens, the
// batch's failure text names the files that were not converted, no temporary or half-written file is
// left, every output that exists is complete, and the sources are exactly as they were.
#include "BatchFolder.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/OutputPath.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Params = HEIC::Converter::ConversionParams;

namespace {

// The two kinds of video step: an H.264 movie is copied, an HEVC one transcoded (small, to stay quick).
struct Source {
    char const* corpusFile;
    char const* name;
};
constexpr Source copiedVideo{"videos/h264-720p-aac.mov", "copied.mov"};
constexpr Source transcodedVideo{"videos/hevc-720p-rotate90.mov", "transcoded.mov"};

Params VideoParams() {
    Params params;
    params.videoFormat = static_cast<std::int32_t>(Params::VideoFormat::MOV);
    params.videoQuality = 50;
    params.videoDownscale = 6.0f;
    return params;
}

class FaultTests : public testing::Test {
protected:
    // Copies the sources in, or skips when the corpus lacks one.
    void AddSources(std::vector<Source> const& sources) {
        for (Source const& source : sources) {
            fs::path const copy = folder.AddSource(source.corpusFile, source.name);
            if (copy.empty()) {
                GTEST_SKIP() << "corpus file missing: " << source.corpusFile;
            }
            files.emplace_back(copy.string());
        }
        checksums = folder.SourceChecksums();
    }

    // Runs the batch; returns its failure text, empty when it succeeded.
    std::string Convert(HEIC::Converter& converter) {
        try {
            converter.Convert(files, HEIC::Path(folder.Out().string()), VideoParams(), true);
        } catch (std::runtime_error const& error) {
            return error.what();
        }
        return {};
    }

    std::string OutputName(HEIC::Path const& file) const {
        Params params = VideoParams();
        return fs::path(HEIC::MakeOutputPath(file.GetPath(), folder.Out().string(), params.imageFormat,
                                             params.videoFormat))
            .filename()
            .string();
    }

    // What every fault ends with: the sources unchanged, and in out/ only final names of complete
    // outputs, a copied video byte for byte the source.
    void ExpectCleanEnd() const {
        EXPECT_EQ(folder.SourceChecksums(), checksums);
        for (std::string const& name : folder.OutputNames()) {
            bool const isFinalName = std::any_of(
                files.begin(), files.end(), [&](HEIC::Path const& file) { return OutputName(file) == name; });
            EXPECT_TRUE(isFinalName) << "left behind: " << name;
        }
        if (folder.OutputNames().count(copiedVideo.name) != 0) {
            EXPECT_EQ(Checksum(folder.Out() / copiedVideo.name),
                      Checksum(folder.Sources() / copiedVideo.name));
        }
    }

    BatchFolder folder;
    std::vector<HEIC::Path> files;
    std::map<std::string, std::uint64_t> checksums;
};

// Mounts a small tmpfs over a folder for the length of a test; only root may.
class TmpfsMount {
public:
    TmpfsMount(fs::path folder, unsigned long flags, std::string const& options)
        : folder(std::move(folder)),
          mounted(::mount("tmpfs", this->folder.c_str(), "tmpfs", flags, options.c_str()) == 0) {}
    TmpfsMount(TmpfsMount const&) = delete;
    TmpfsMount& operator=(TmpfsMount const&) = delete;
    ~TmpfsMount() {
        if (mounted) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
    }
    bool IsMounted() const { return mounted; }

private:
    fs::path folder;
    bool mounted;
};

} // namespace

TEST_F(FaultTests, AReadOnlyDestinationFailsEveryFileAndWritesNothing) {
    AddSources({copiedVideo, transcodedVideo});
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    // Root writes through permission bits, so for root the folder becomes a read-only file system.
    std::unique_ptr<TmpfsMount> readOnly;
    if (::geteuid() == 0) {
        readOnly = std::make_unique<TmpfsMount>(folder.Out(), MS_RDONLY, "size=1m");
        if (!readOnly->IsMounted()) {
            GTEST_SKIP() << "cannot mount a read-only file system here";
        }
    } else {
        fs::permissions(folder.Out(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    HEIC::Converter converter;
    std::string const failure = Convert(converter);
    EXPECT_NE(failure.find("Failed to convert 2 items"), std::string::npos) << failure;
    EXPECT_NE(failure.find(copiedVideo.name), std::string::npos) << failure;
    EXPECT_NE(failure.find(transcodedVideo.name), std::string::npos) << failure;
    EXPECT_TRUE(folder.OutputNames().empty());
    ExpectCleanEnd();
}

TEST_F(FaultTests, ADestinationThatVanishesDuringTheBatchFailsEveryFileStillToBeWritten) {
    AddSources({copiedVideo, transcodedVideo, {copiedVideo.corpusFile, "later.mov"}});
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    HEIC::Converter converter;
    // Progress reports are serialised, so the folder is gone before any worker goes past its first
    // report, and every file has something still to write.
    bool removed = false;
    converter.SetProgressCallback([&](double, std::string const& message) {
        if (!removed && message.ends_with(" - Checking video file")) {
            removed = true;
            fs::remove_all(folder.Out());
        }
    });
    std::string const failure = Convert(converter);
    ASSERT_TRUE(removed);
    EXPECT_NE(failure.find("Failed to convert 3 items"), std::string::npos) << failure;
    for (HEIC::Path const& file : files) {
        EXPECT_NE(failure.find(file.GetName()), std::string::npos) << failure;
    }
    EXPECT_FALSE(fs::exists(folder.Out())) << "a worker made the destination again";
    ExpectCleanEnd();
}

TEST_F(FaultTests, ASourceDeletedBeforeItsTurnFailsOnlyThatFile) {
    AddSources({copiedVideo, {copiedVideo.corpusFile, "deleted.mov"}});
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    fs::remove(folder.Sources() / "deleted.mov");
    checksums.erase("deleted.mov");
    HEIC::Converter converter;
    std::string const failure = Convert(converter);
    EXPECT_EQ(failure, "Failed to convert deleted.mov: Cannot open the video file");
    EXPECT_EQ(folder.OutputNames(), std::set<std::string>{copiedVideo.name});
    ExpectCleanEnd();
}

TEST_F(FaultTests, AFullDiskFailsTheFilesThatDoNotFitAndLeavesNoPartialFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can mount the small file system that fills up";
    }
    // Four copies of about 760 KiB into 2 MiB: two fit, the third fills the disk half way through.
    AddSources({copiedVideo,
                {copiedVideo.corpusFile, "second.mov"},
                {copiedVideo.corpusFile, "third.mov"},
                {copiedVideo.corpusFile, "fourth.mov"}});
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    TmpfsMount const small(folder.Out(), 0, "size=2m");
    if (!small.IsMounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    HEIC::Converter converter;
    std::string const failure = Convert(converter);
    EXPECT_NE(failure.find("Failed to convert"), std::string::npos) << failure;
    std::set<std::string> const written = folder.OutputNames();
    EXPECT_LT(written.size(), files.size());
    for (HEIC::Path const& file : files) {
        bool const named = failure.find(file.GetName()) != std::string::npos;
        EXPECT_NE(named, written.count(OutputName(file)) == 1) << file.GetName() << " in " << failure;
        if (!named) {
            EXPECT_EQ(Checksum(folder.Out() / OutputName(file)), Checksum(file.GetPath()));
        }
    }
    ExpectCleanEnd();
}

// A PNG is written into its file a band at a time: a disk that fills up half way through the photo fails it
// and leaves neither the temporary nor anything under the output's name.
TEST_F(FaultTests, APngThatFillsTheDiskLeavesNoPartialFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can mount the small file system that fills up";
    }
    fs::path const photo = folder.AddSource("images/iphone8plus-portrait-arrow.heic", "photo.heic");
    if (photo.empty()) {
        GTEST_SKIP() << "corpus file missing: images/iphone8plus-portrait-arrow.heic";
    }
    checksums = folder.SourceChecksums();
    // The PNG takes about 6.7 MB.
    TmpfsMount const small(folder.Out(), 0, "size=2m");
    if (!small.IsMounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    Params params;
    params.imageFormat = static_cast<std::int32_t>(Params::ImageFormat::PNG);
    params.imageQuality = 90;
    std::string failure;
    try {
        HEIC::Converter().Convert({HEIC::Path(photo.string())}, HEIC::Path(folder.Out().string()), params,
                                  true);
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "Failed to convert photo.heic: Could not write output file: No space left on device");
    EXPECT_TRUE(folder.OutputNames().empty()) << "left behind: " << *folder.OutputNames().begin();
    EXPECT_EQ(folder.SourceChecksums(), checksums);
}

TEST_F(FaultTests, ACancelAtAnyMomentLeavesOnlyCompleteOutputs) {
    AddSources({transcodedVideo,
                copiedVideo,
                {transcodedVideo.corpusFile, "second.mov"},
                {copiedVideo.corpusFile, "copied-again.mov"}});
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 600);
    for (int attempt = 0; attempt < 12; ++attempt) {
        int const milliseconds = delay(random);
        SCOPED_TRACE("cancelled after " + std::to_string(milliseconds) + " ms");
        HEIC::Converter converter;
        std::thread cancel([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            converter.Cancel();
        });
        std::string const failure = Convert(converter);
        cancel.join();
        // A cancelled file is no failure: the batch ends quietly with what was complete.
        EXPECT_EQ(failure, "");
        ExpectCleanEnd();
        for (auto const& entry : fs::directory_iterator(folder.Out())) {
            fs::remove(entry.path());
        }
    }
}
