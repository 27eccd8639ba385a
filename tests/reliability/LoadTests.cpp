// A large batch of small photos with a few videos among them: the dispatcher never has more workers than
// it allows, descriptors and memory stay flat from the first two hundred files to the last, and every output
// is written.
#include "BatchFolder.hpp"
#include "driver/ConverterIMPL.hpp"
#include "driver/ItemIDGetters.hpp"

#include "HEIC/OutputPath.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Params = HEIC::Converter::ConversionParams;

namespace {

constexpr int photoCount = 1000;
constexpr char const* photo = "images/rainbow-451x461.heic";

// The count includes the descriptor the iterator itself holds on the folder while it walks. Both
// samples carry that extra one, so comparing them for equality still works.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// A "Name:   1234 kB" line of /proc/self/status, in kB.
std::size_t StatusValue(std::string const& name) {
    // Searching backwards from position 0 can only match at the start of the line, and the colon
    // keeps a name from matching a longer one. std::stoul skips the blanks before the number and
    // stops at " kB". A name that has no line gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stoul(line.substr(name.size() + 1));
        }
    }
    return 0;
}

// The probe, the batch and the check of the output names all use these settings, so the formats
// they expect agree.
Params BatchParams() {
    Params params;
    params.imageFormat = static_cast<std::int32_t>(Params::ImageFormat::JPEG);
    params.imageQuality = 80;
    params.keepEXIF = true;
    params.videoFormat = static_cast<std::int32_t>(Params::VideoFormat::MOV);
    params.videoQuality = 50;
    params.videoDownscale = 6.0f;
    return params;
}

// An empty result means success. Only a std::runtime_error becomes text; another exception leaves
// the function and fails the test.
std::string RunBatch(HEIC::Converter::IMPL& converter, std::vector<HEIC::Path> const& files,
                     fs::path const& out) {
    try {
        converter.Convert(files, out.string(), BatchParams(), HEIC::PrimaryItemGetter, true);
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(LoadTests, AThousandPhotosAndSomeVideosConvertWithFlatResources) {
    BatchFolder folder;
    std::vector<HEIC::Path> files;
    fs::path const first = folder.AddSource(photo, "photo-0000.heic");
    if (first.empty()) {
        GTEST_SKIP() << "corpus file missing: " << photo;
    }
    {
        // One photo goes through first, so that a library without the image step skips the test
        // before a thousand copies are made. Its output is removed because the batch's outputs are
        // counted at the end.
        HEIC::Converter::IMPL probe;
        std::string const failure = RunBatch(probe, {HEIC::Path(first.string())}, folder.Out());
        if (failure.find("Image conversion is not available") != std::string::npos) {
            GTEST_SKIP() << "the image step is not part of the library yet: " << failure;
        }
        ASSERT_EQ(failure, "");
        fs::remove_all(folder.Out());
        fs::create_directory(folder.Out());
    }
    for (int i = 1; i < photoCount; ++i) {
        // Adding 10000 and dropping the first digit pads to four digits: 7 becomes 10007, then
        // "0007".
        std::string name = "photo-" + std::to_string(10000 + i).substr(1) + ".heic";
        fs::copy_file(first, folder.Sources() / name);
    }
    for (auto const& [corpusFile, name] : {std::pair{"videos/h264-720p-aac.mov", "copied-1.mov"},
                                           std::pair{"videos/h264-720p-aac.mov", "copied-2.mov"},
                                           std::pair{"videos/hevc-720p-rotate90.mov", "transcoded.mov"}}) {
        if (folder.AddSource(corpusFile, name).empty()) {
            GTEST_SKIP() << "corpus file missing: " << corpusFile;
        }
    }
    for (auto const& entry : fs::directory_iterator(folder.Sources())) {
        files.emplace_back(entry.path().string());
    }
    // A directory iterator gives entries in no fixed order; sorting hands the converter the same
    // order in each run.
    std::sort(files.begin(), files.end(),
              [](HEIC::Path const& a, HEIC::Path const& b) { return a.GetPath() < b.GetPath(); });

    HEIC::Converter::IMPL converter;
    std::atomic<std::uint32_t> working = 0;
    std::atomic<std::uint32_t> mostWorking = 0;
    converter.fileSteps = [&](HEIC::Converter::IMPL::FileJob const& job) {
        std::uint32_t const now = ++working;
        std::uint32_t seen = mostWorking;
        // A failed exchange loads the current peak into seen, so the loop ends once another worker
        // has stored one at least as high. With now 3 and seen 2, a worker that stores 4 first
        // makes the exchange fail, and 4 stays.
        while (now > seen && !mostWorking.compare_exchange_weak(seen, now)) {
        }
        try {
            converter.RunFileSteps(job);
        } catch (...) {
            // The count must drop on failure too, or later peaks would read too high. Rethrowing
            // leaves the error to the converter.
            --working;
            throw;
        }
        --working;
    };
    // Memory is sampled once the batch is warm (caches, thread stacks and FFmpeg's tables made) and again
    // at its end; descriptors before and after, since workers hold files open while they run.
    std::mutex sampleMutex;
    std::size_t finished = 0, warmRSS = 0;
    converter.progressCallback = [&](double, std::string const& message) {
        if (!message.ends_with(" - Conversion successful") && !message.ends_with(" - Successful")) {
            return;
        }
        // The lock guards finished and warmRSS together, so exactly one call sees the count reach
        // 200. A batch with fewer successes would leave warmRSS at 0, and the memory limit below
        // would then be 64 MB in total.
        std::lock_guard lock(sampleMutex);
        if (++finished == 200) {
            warmRSS = StatusValue("VmRSS");
        }
    };
    std::size_t const startDescriptors = OpenDescriptors();
    std::string const failure = RunBatch(converter, files, folder.Out());
    std::size_t const endDescriptors = OpenDescriptors();
    std::size_t const endRSS = StatusValue("VmRSS");

    EXPECT_EQ(failure, "");
    // Each file has to report success exactly once; a second message for one file would show here
    // as well.
    EXPECT_EQ(finished, files.size());
    EXPECT_GE(mostWorking.load(), 1u);
    EXPECT_LE(mostWorking.load(), converter.maxTasks);
    EXPECT_EQ(endDescriptors, startDescriptors);
    // The allocator keeps some memory per worker thread; a leak of one picture per file would be hundreds of
    // megabytes.
    EXPECT_LT(endRSS, warmRSS + 64 * 1024) << "VmRSS grew from " << warmRSS << " kB to " << endRSS << " kB";
    for (HEIC::Path const& file : files) {
        Params params = BatchParams();
        std::string const output = HEIC::MakeOutputPath(file.GetPath(), folder.Out().string(),
                                                        params.imageFormat, params.videoFormat);
        EXPECT_TRUE(fs::exists(output)) << output;
    }
    // This catches what the loop above cannot: stray files in the folder, or two sources that
    // share one output name.
    EXPECT_EQ(folder.OutputNames().size(), files.size());
    std::cout << "workers at most " << mostWorking << " of " << converter.maxTasks << "; descriptors "
              << startDescriptors << " at start, " << endDescriptors << " at end; VmRSS " << warmRSS
              << " kB warm, " << endRSS << " kB at end; VmHWM " << StatusValue("VmHWM") << " kB\n";
}
