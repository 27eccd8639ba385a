/*
 * Checks how videos are let in to run side by side within a memory budget, and the figures this
 * rests on. The admission cases build a rule from a budget, a thread count, a number of videos and
 * an estimator, then ask it for grants; a stub estimator makes the arithmetic exact, and one case
 * uses the real model. The other suites check the split of a share into decoder, encoder and
 * filter threads, the order of the memory estimates, and the parsing of meminfo and cgroup text
 * behind the budget.
 */
#include "driver/MemoryBudget.hpp"
#include "driver/VideoAdmission.hpp"
#include "driver/VideoMemoryModel.hpp"
#include "transcode/VideoThreads.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HEIC::VideoAdmission;
using HEIC::VideoShape;
using HEIC::VideoThreads;

constexpr std::uint64_t GB = 1000ull * 1000 * 1000;
VideoShape const uhd{{3840, 2160}, {3840, 2160}};
VideoShape const hd720{{1280, 720}, {1280, 720}};

// Every video costs the same, whatever its threads: the cases are about the rule, not the model.
VideoAdmission::Estimator Fixed(std::uint64_t bytes) {
    // Captures the number by value, because the returned estimator is called after this function's
    // parameter is gone.
    return [bytes](VideoShape const&, VideoThreads const&) { return bytes; };
}

// The budget and the estimate are in bytes. The last two fields are the expected outcome: how many
// grants come back while none is released, and the processor threads in each of them.
struct AdmissionCase {
    char const* name;
    VideoShape shape;
    std::uint64_t budget;
    std::uint64_t estimate;
    unsigned processorThreads;
    std::size_t videos;
    std::size_t admittedAtOnce;
    unsigned share;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type; without it a failure would print the raw bytes of the struct.
void PrintTo(AdmissionCase const& admission, std::ostream* stream) {
    *stream << admission.name;
}

class AdmissionRule : public testing::TestWithParam<AdmissionCase> {};

// Asks for every video in turn, without releasing any: the count admitted is how many run at once.
TEST_P(AdmissionRule, AdmitsWhatFitsAndSplitsTheThreads) {
    AdmissionCase const& rule = GetParam();
    VideoAdmission admission(rule.budget, rule.processorThreads, rule.videos, Fixed(rule.estimate));
    std::vector<VideoAdmission::Grant> grants;
    for (std::size_t video = 0; video < rule.videos; ++video) {
        // An empty result means the video has to wait and is no error. A refusal would be thrown
        // and end the test, so an estimate in the table must fit its budget for at least one
        // video.
        if (std::optional<VideoAdmission::Grant> const grant = admission.TryAdmit(rule.shape)) {
            grants.push_back(*grant);
        }
    }
    ASSERT_EQ(grants.size(), rule.admittedAtOnce);
    for (VideoAdmission::Grant const& grant : grants) {
        EXPECT_EQ(grant.threads.processorThreads, rule.share);
        EXPECT_EQ(grant.estimate, rule.estimate);
    }
}

// The share is the threads divided by the videos that can run together. With 16 threads and a 720p
// output that is 4 videos of 4. With 5 GB and 2 GB a video, memory admits 2, so each gets 8. With
// 64 threads and 32 wanted for 4K, 2 run with 32 each.
INSTANTIATE_TEST_SUITE_P(
    VideoAdmissionTests, AdmissionRule,
    testing::Values(
        AdmissionCase{"AmpleMemoryRunsAVideoPerFourThreads", hd720, 100 * GB, 2 * GB, 16, 6, 4, 4},
        AdmissionCase{"FewerVideosThanThreadsAllowShareMore", hd720, 100 * GB, 2 * GB, 16, 2, 2, 8},
        AdmissionCase{"TheBudgetBoundsThem", hd720, 5 * GB, 2 * GB, 16, 6, 2, 8},
        AdmissionCase{"AFewThreadsRunOneVideo", hd720, 100 * GB, 2 * GB, 3, 4, 1, 3},
        // x264 keeps a thread busy per 259,200 pixels: 8 for 1080p, 32 for 4K.
        AdmissionCase{
            "A1080pVideoTakesEightThreads", {{1920, 1080}, {1920, 1080}}, 100 * GB, 2 * GB, 16, 6, 2, 8},
        AdmissionCase{"A4KVideoTakesAllOfSixteenThreads", uhd, 100 * GB, 2 * GB, 16, 6, 1, 16},
        AdmissionCase{"Two4KVideosShareSixtyFourThreads", uhd, 100 * GB, 2 * GB, 64, 6, 2, 32},
        // The share follows the output: a 4K clip downscaled to 720p runs beside others.
        AdmissionCase{"ADownscaled4KVideoTakesItsOutputsShare",
                      {{3840, 2160}, {1280, 720}},
                      100 * GB,
                      2 * GB,
                      16,
                      6,
                      4,
                      4}),
    [](testing::TestParamInfo<AdmissionCase> const& info) { return info.param.name; });

TEST(VideoAdmissionTests, AVideoThatDoesNotFitBesideTheRunningOneWaitsUntilItIsReleased) {
    VideoAdmission admission(3 * GB, 16, 3, Fixed(2 * GB));
    std::optional<VideoAdmission::Grant> const first = admission.TryAdmit(uhd);
    ASSERT_TRUE(first);
    // The second video would bring the total to 4 GB of 3 GB. As another one is running, the
    // answer is to wait and not an exception.
    EXPECT_FALSE(admission.TryAdmit(uhd));
    // Release takes the grant itself, which carries the estimate to hand back; the same request
    // then succeeds.
    admission.Release(*first);
    EXPECT_TRUE(admission.TryAdmit(uhd));
}

// A video that runs alone but does not fit at its share takes fewer threads: the most whose estimate fits.
TEST(VideoAdmissionTests, AloneAVideoTakesTheLargestShareThatFits) {
    auto const perThread = [](VideoShape const&, VideoThreads const& threads) {
        return threads.processorThreads * GB;
    };
    // Runs with a single video and with several, since the number of videos still to come must not
    // change what a lone video can get.
    for (std::size_t const videos : {1, 6}) {
        // At 1 GB a thread, 5 threads need 5 GB and fit into 5.5 GB, while 6 do not. The remaining
        // 0.5 GB is too little for even one thread, so the second request has to wait.
        VideoAdmission admission(5 * GB + GB / 2, 16, videos, perThread);
        std::optional<VideoAdmission::Grant> const grant = admission.TryAdmit(uhd);
        ASSERT_TRUE(grant) << videos;
        EXPECT_EQ(grant->threads.processorThreads, 5u) << videos;
        EXPECT_EQ(grant->estimate, 5 * GB) << videos;
        EXPECT_FALSE(admission.TryAdmit(uhd)) << videos;
    }
}

TEST(VideoAdmissionTests, AVideoThatFitsAtNoShareIsRefusedSayingWhatItNeeds) {
    VideoShape const hd{{1920, 1080}, {1920, 1080}};
    // Keyed on the source width alone and blind to the threads, so a smaller share cannot make the
    // 4K video fit.
    auto const bySize = [](VideoShape const& shape, VideoThreads const&) {
        return shape.source.width > 1920 ? 2 * GB : GB / 2;
    };
    VideoAdmission admission(GB, 16, 2, bySize);
    try {
        admission.TryAdmit(uhd);
        ADD_FAILURE() << "admitted";
    } catch (std::runtime_error const& refusal) {
        // The sizes are in binary mebibytes, rounded down: 2,000,000,000 / 1,048,576 is 1907.3 and
        // 1,000,000,000 / 1,048,576 is 953.7.
        EXPECT_STREQ(refusal.what(), "The video needs about 1907 MiB; 953 MiB are available");
    }
    // The refused video holds nothing: the next one, which fits, starts at once.
    EXPECT_TRUE(admission.TryAdmit(hd));
}

TEST(VideoAdmissionTests, SkippedVideosLeaveTheirThreadsToTheOthers) {
    VideoAdmission admission(100 * GB, 16, 4, Fixed(GB));
    // Two of the four announced videos drop out, so the 16 threads are split between the two that
    // are left, 8 each.
    admission.Skip();
    admission.Skip();
    std::optional<VideoAdmission::Grant> const grant = admission.TryAdmit(hd720);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->threads.processorThreads, 8u);
}

TEST(VideoAdmissionTests, TheModelTakesTheThreadsTheSharePays) {
    VideoAdmission admission(12 * GB, 16, 4, HEIC::EstimateVideoPeak);
    std::optional<VideoAdmission::Grant> const grant = admission.TryAdmit(uhd);
    ASSERT_TRUE(grant);
    // Ties the two halves of a grant together: the bytes reserved must be those of the thread
    // counts handed out, or the budget would be kept for a different setup from the one that runs.
    EXPECT_EQ(grant->estimate, HEIC::EstimateVideoPeak(uhd, grant->threads));
}

struct ShareCase {
    unsigned processorThreads;
    int decoder;
    int encoder;
    int filter;
    int renderingCopies;
};

TEST(VideoThreadsTests, TheEncoderTakesOneAndAHalfPerThreadTheDecoderAndEachFilterGraphAQuarter) {
    // The encoder's count is rounded down, so 5 gives 7 and 11 gives 16. The quarter is rounded up
    // and stops at 4: 5 gives 2, 15 gives 4 and 64 still gives 4. A share of 0 or 1 yields one
    // thread of each kind.
    for (ShareCase const share :
         {ShareCase{0, 1, 1, 1, 2}, ShareCase{1, 1, 1, 1, 2}, ShareCase{2, 1, 3, 1, 2},
          ShareCase{5, 2, 7, 2, 2}, ShareCase{11, 3, 16, 3, 2}, ShareCase{12, 3, 18, 3, 4},
          ShareCase{15, 4, 22, 4, 4}, ShareCase{64, 4, 96, 4, 4}}) {
        VideoThreads const threads = VideoThreads::ForShare(share.processorThreads);
        EXPECT_EQ(threads.decoder, share.decoder) << share.processorThreads;
        EXPECT_EQ(threads.encoder, share.encoder) << share.processorThreads;
        EXPECT_EQ(threads.filter, share.filter) << share.processorThreads;
        EXPECT_EQ(threads.renderingCopies, share.renderingCopies) << share.processorThreads;
    }
}

TEST(VideoMemoryModelTests, GrowsWithThePictureAndTheEncodersThreads) {
    VideoShape const hd{{1920, 1080}, {1920, 1080}};
    VideoShape const downscaled{{3840, 2160}, {1920, 1080}};
    VideoThreads const few = VideoThreads::ForShare(2);
    VideoThreads const many = VideoThreads::ForShare(16);
    EXPECT_LT(HEIC::EstimateVideoPeak(hd, few), HEIC::EstimateVideoPeak(downscaled, few));
    EXPECT_LT(HEIC::EstimateVideoPeak(downscaled, few), HEIC::EstimateVideoPeak(uhd, few));
    EXPECT_LT(HEIC::EstimateVideoPeak(uhd, few), HEIC::EstimateVideoPeak(uhd, many));
}

// The copies of an HDR rendering each hold float pictures at the output size; an SDR video has none.
TEST(VideoMemoryModelTests, AnHdrRenderingAddsWhatItsCopiesHold) {
    VideoShape const sdr{{3840, 2160}, {3840, 2160}, false};
    VideoShape const hdr{{3840, 2160}, {3840, 2160}, true};
    VideoThreads const twoCopies = VideoThreads::ForShare(8);
    // A copy that differs in the rendering copies alone, so the comparisons below cannot be swayed
    // by another thread count.
    VideoThreads threeCopies = twoCopies;
    threeCopies.renderingCopies = 3;
    EXPECT_LT(HEIC::EstimateVideoPeak(sdr, twoCopies), HEIC::EstimateVideoPeak(hdr, twoCopies));
    EXPECT_LT(HEIC::EstimateVideoPeak(hdr, twoCopies), HEIC::EstimateVideoPeak(hdr, threeCopies));
    EXPECT_EQ(HEIC::EstimateVideoPeak(sdr, twoCopies), HEIC::EstimateVideoPeak(sdr, threeCopies));
}

TEST(MemoryBudgetTests, ReadsMemAvailableInBytes) {
    // The other lines hold different numbers, so picking the wrong key shows up. Text without the
    // key gives no value instead of zero.
    std::string const meminfo = "MemTotal:       24680700 kB\nMemFree:         1000 kB\n"
                                "MemAvailable:   18796216 kB\nBuffers:           10 kB\n";
    EXPECT_EQ(HEIC::MemoryBudget::MemAvailableOf(meminfo), 18796216ull * 1024);
    EXPECT_EQ(HEIC::MemoryBudget::MemAvailableOf("MemTotal: 10 kB\n"), std::nullopt);
}

struct GroupCase {
    char const* limit;
    char const* usage;
    char const* stat;
    std::optional<std::uint64_t> room;
};

TEST(MemoryBudgetTests, TheRoomUnderAGroupLimitLeavesOutTheInactiveFileCache) {
    // The room is the limit minus the usage plus the inactive file cache: 8000 - 5000 + 1000 =
    // 4000, and 8000 - 5000 + 3000 = 6000 with the total_ spelling of the key. Usage above the
    // limit gives 0 and must not wrap around as an unsigned difference. A limit of "max" or the
    // huge number gives no value, which means unlimited.
    for (GroupCase const group :
         {GroupCase{"max\n", "5000\n", "", std::nullopt},
          GroupCase{"9223372036854771712\n", "5000\n", "", std::nullopt},
          GroupCase{"8000\n", "5000\n", "anon 4000\ninactive_file 1000\nactive_file 0\n", 4000},
          GroupCase{"8000\n", "5000\n", "cache 1\ntotal_inactive_file 3000\n", 6000},
          GroupCase{"8000\n", "9000\n", "", 0}}) {
        EXPECT_EQ(HEIC::MemoryBudget::CgroupRoom(group.limit, group.usage, group.stat), group.room)
            << group.limit << " " << group.stat;
    }
}

TEST(MemoryBudgetTests, IsAtMostHalfOfWhatTheMachineHasAvailable) {
    std::ifstream meminfo("/proc/meminfo");
    // Where the file does not exist the text is empty, no value is found and the test is skipped.
    std::string const text{std::istreambuf_iterator<char>(meminfo), std::istreambuf_iterator<char>()};
    std::optional<std::uint64_t> const available = HEIC::MemoryBudget::MemAvailableOf(text);
    if (!available) {
        GTEST_SKIP() << "no MemAvailable in /proc/meminfo";
    }
    std::uint64_t const budget = HEIC::MemoryBudget::ForVideos();
    EXPECT_GT(budget, 0u);
    // MemAvailable moves between the two reads: a margin of a tenth.
    EXPECT_LE(budget, *available / 2 + *available / 10);
}

} // namespace
