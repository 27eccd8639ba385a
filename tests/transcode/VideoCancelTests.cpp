#include "../ToolOutput.hpp"
#include "HEIC/Converter.hpp"
#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The cancel comes while x264 still fills its lookahead with the first pictures, when it has written
// nothing yet and holds the most: the run ends within a generous bound of a second, with no file left.
TEST(VideoCancelTests, A4KVideoStopsSoonAfterTheCancelAndLeavesNothing) {
    if (!Tools::HasTool("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed: no 4K clip to convert";
    }
    MediaFixtures::ScratchFolder const folder;
    fs::create_directories(folder / "out");
    fs::path const source = folder / "clip.mov";
    // A second of 4K at 60 frames a second, moving all over, so that every picture costs the encoder work.
    ASSERT_TRUE(MediaFixtures::WriteGeneratedHEVCClip(source, "testsrc2=size=3840x2160:rate=60", 1.0,
                                                      "-preset ultrafast -pix_fmt yuv420p"));
    HEIC::Converter converter;
    std::mutex mutex;
    std::condition_variable started;
    bool converting = false;
    std::optional<HEIC::Converter::FileReport::State> ended;
    converter.SetFileCallback([&](HEIC::Converter::FileReport const& report) {
        std::lock_guard lock(mutex);
        converting = converting || report.message.find(" - Converting video file (") != std::string::npos;
        if (report.HasEnded()) {
            ended = report.state;
        }
        started.notify_all();
    });
    std::atomic<Clock::time_point> cancelledAt{};
    std::thread canceller([&] {
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return converting || ended; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancelledAt = Clock::now();
        converter.Cancel();
    });
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 70;
    converter.Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()), params, true);
    Clock::time_point const returned = Clock::now();
    canceller.join();
    ASSERT_EQ(ended, HEIC::Converter::FileReport::State::Cancelled) << "the clip converted before the cancel";
    EXPECT_LT(std::chrono::duration<double>(returned - cancelledAt.load()).count(), 3.0);
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

} // namespace
