/*
 * Logs through FFmpeg's av_log and checks which lines an FFmpegLogRelay hands to its callback.
 * FFmpeg's log level belongs to the whole process, so the fixture saves it before each test and
 * puts it back afterwards. Where lines are collected, the relay's scope ends before they are
 * compared.
 */
#include "FFmpegLogRelay.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// FFmpeg's own level is set to quiet: the relay keeps to its level, not to the process-wide one.
class FFmpegLogRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLevel = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
    }
    void TearDown() override { av_log_set_level(previousLevel); }

    int previousLevel = 0;
};

TEST_F(FFmpegLogRelayTest, HandsOnWholeLinesUpToItsLevel) {
    Lines lines;
    {
        FFmpegLogRelay const relay(
            AV_LOG_WARNING, [&](int level, std::string const& line) { lines.emplace_back(level, line); });
        // Without a line end this text is held back until the next call completes it, so two calls
        // give one entry.
        av_log(nullptr, AV_LOG_ERROR, "Flushing %s ", "encoder");
        av_log(nullptr, AV_LOG_ERROR, "failed\n");
        // FFmpeg's level numbers grow with the detail, so AV_LOG_INFO lies above AV_LOG_WARNING
        // and is dropped.
        av_log(nullptr, AV_LOG_INFO, "too detailed for the level\n");
        av_log(nullptr, AV_LOG_WARNING, "frame %d late\n", 7);
    }
    // After the relay FFmpeg prints by its own level again, here quiet.
    av_log(nullptr, AV_LOG_ERROR, "after the relay\n");
    EXPECT_EQ(lines, (Lines{{AV_LOG_ERROR, "Flushing encoder failed"}, {AV_LOG_WARNING, "frame 7 late"}}));
}

TEST_F(FFmpegLogRelayTest, KeepsTheLinesOfThreadsApart) {
    Lines lines;
    std::mutex mutex;
    {
        FFmpegLogRelay const relay(AV_LOG_ERROR, [&](int level, std::string const& line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(level, line);
        });
        av_log(nullptr, AV_LOG_ERROR, "first half of this thread, ");
        // Joining at once fixes the order: this line is complete before the outer thread finishes
        // its own, so it comes first.
        std::thread([] { av_log(nullptr, AV_LOG_ERROR, "another thread\n"); }).join();
        av_log(nullptr, AV_LOG_ERROR, "second half\n");
    }
    EXPECT_EQ(lines, (Lines{{AV_LOG_ERROR, "another thread"},
                            {AV_LOG_ERROR, "first half of this thread, second half"}}));
}

TEST_F(FFmpegLogRelayTest, AllowsOnlyOneAtATime) {
    FFmpegLogRelay const first(AV_LOG_ERROR, [](int, std::string const&) {});
    EXPECT_THROW(FFmpegLogRelay(AV_LOG_ERROR, [](int, std::string const&) {}), std::logic_error);
}

} // namespace
