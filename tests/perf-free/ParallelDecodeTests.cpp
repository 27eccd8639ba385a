// Decoding the tiles of a picture on several decoder contexts gives the same bytes and the same log as
// decoding them on one, and the core budget never lends more than the cores nobody holds.

#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"
#include "HEIC/Task.hpp"
#include "common/CoreBudget.hpp"
#include "pipeline/TileBitstream.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

std::filesystem::path const iphone =
    std::filesystem::path(HEIC_CORPUS_DIR) / "images" / "iphone8plus-portrait-arrow.heic";

std::vector<HEIC::TileBuffer> ExtractGridTiles(HEIC::File const& file) {
    std::vector<HEIC::TileBuffer> streams;
    std::uint64_t capacity = HEIC::tileStagingStep;
    for (std::uint32_t tileID : file.GetItemReferences(file.GetPrimaryItemID())) {
        if (std::optional<HEIC::TileBuffer> tile = HEIC::ExtractTileBitstream(file, tileID, capacity)) {
            streams.push_back(std::move(*tile));
        }
    }
    return streams;
}

struct Decoded {
    std::vector<HEIC::TileBuffer> tiles;
    std::vector<std::string> log;
};

// Decodes on a worker task, as the converter does, collecting the task's log lines.
Decoded DecodeOnTask(std::vector<HEIC::TileBuffer> const& streams) {
    Decoded decoded;
    HEIC::Task task([&] {
        HEIC::HEVCDecoder decoder;
        decoder.Decode(streams, decoded.tiles);
    });
    task.SetMessageHandler([&](std::string const& line) { decoded.log.push_back(line); });
    task.Start();
    task.Join();
    return decoded;
}

TEST(ParallelDecodeTests, TileParallelDecodeMatchesOneContextByteForByte) {
    if (!std::filesystem::exists(iphone)) {
        GTEST_SKIP() << iphone << " is absent";
    }
    if (HEIC::CoreBudget::UsableThreads() < 2) {
        GTEST_SKIP() << "one processor thread: tiles are always decoded on one context";
    }
    HEIC::File const file{HEIC::Path(iphone.string())};
    std::vector<HEIC::TileBuffer> const streams = ExtractGridTiles(file);
    ASSERT_EQ(streams.size(), 48u);

    Decoded oneContext;
    {
        // With every core lent out, the decoder has none to borrow and keeps to its first context.
        HEIC::CoreBudget::Loan const allCores(std::numeric_limits<std::size_t>::max());
        ASSERT_GT(allCores.GetCount(), 1u) << "other conversions hold the cores";
        oneContext = DecodeOnTask(streams);
    }
    {
        HEIC::CoreBudget::Loan const probe(1);
        ASSERT_EQ(probe.GetCount(), 1u) << "no core free for a second context";
    }
    Decoded const parallel = DecodeOnTask(streams);

    ASSERT_EQ(parallel.tiles.size(), oneContext.tiles.size());
    EXPECT_EQ(parallel.log, oneContext.log);
    EXPECT_EQ(oneContext.log.size(), 2 * streams.size());
    for (std::size_t i = 0; i < parallel.tiles.size(); ++i) {
        HEIC::ImageInfo const& expected = oneContext.tiles[i].first;
        HEIC::ImageInfo const& actual = parallel.tiles[i].first;
        ASSERT_EQ(actual.width, expected.width) << "tile " << i;
        ASSERT_EQ(actual.height, expected.height) << "tile " << i;
        ASSERT_EQ(actual.size, expected.size) << "tile " << i;
        EXPECT_EQ(std::memcmp(parallel.tiles[i].second.get(), oneContext.tiles[i].second.get(), actual.size),
                  0)
            << "tile " << i;
    }
}

// A picture borrows a lane for each tile beyond the first, as many as the budget has free cores and no
// fixed number fewer: what is left to lend while its tiles decode tells how many it took.
struct LaneCase {
    char const* name;
    std::size_t tiles;
};

class TileLanes : public testing::TestWithParam<LaneCase> {};

TEST_P(TileLanes, BorrowEveryFreeCoreUpToOnePerTile) {
    if (!std::filesystem::exists(iphone)) {
        GTEST_SKIP() << iphone << " is absent";
    }
    HEIC::File const file{HEIC::Path(iphone.string())};
    std::vector<HEIC::TileBuffer> streams = ExtractGridTiles(file);
    streams.resize(std::min(streams.size(), GetParam().tiles));
    std::size_t const threads = HEIC::CoreBudget::UsableThreads();
    std::size_t lendable = 0;
    std::size_t leftWhileDecoding = threads;
    std::thread([&] {
        HEIC::CoreBudget::Loan const probe(std::numeric_limits<std::size_t>::max());
        lendable = probe.GetCount();
    }).join();
    ASSERT_EQ(lendable, threads) << "other work holds cores";
    std::thread([&] {
        HEIC::HEVCDecoder decoder;
        decoder.Decode(streams, [&](std::size_t index, HEIC::TileView const&) {
            if (index == 0) {
                HEIC::CoreBudget::Loan const probe(std::numeric_limits<std::size_t>::max());
                leftWhileDecoding = probe.GetCount();
            }
        });
    }).join();
    EXPECT_EQ(leftWhileDecoding, threads - std::min(threads, streams.size()));
}

INSTANTIATE_TEST_SUITE_P(ParallelDecodeTests, TileLanes,
                         testing::Values(LaneCase{"TwoTiles", 2}, LaneCase{"FiveTiles", 5},
                                         LaneCase{"AllFortyEightTiles", 48}),
                         [](testing::TestParamInfo<LaneCase> const& info) { return info.param.name; });

TEST(ParallelDecodeTests, BudgetLendsOnlyTheCoresNobodyHolds) {
    HEIC::CoreBudget budget(4);
    budget.Hold();
    budget.Hold();
    EXPECT_EQ(budget.Borrow(5), 2u);
    EXPECT_EQ(budget.Borrow(1), 0u);
    budget.Return(1);
    EXPECT_EQ(budget.Borrow(3), 1u);
    // Threads that work are counted even beyond the machine's cores; nothing is lent until they end.
    budget.Hold();
    budget.Return(1);
    EXPECT_EQ(budget.Borrow(4), 0u);
    budget.Return(1);
    EXPECT_EQ(budget.Borrow(4), 1u);
}

TEST(ParallelDecodeTests, AClaimOnAThreadThatHoldsACoreTakesNoSecond) {
    std::size_t lendable = 0;
    std::size_t lendableInside = 0;
    std::thread([&] {
        HEIC::CoreBudget::Loan const probe(std::numeric_limits<std::size_t>::max());
        lendable = probe.GetCount();
    }).join();
    std::thread([&] {
        HEIC::CoreBudget::Claim const outer;
        HEIC::CoreBudget::Claim const inner;
        HEIC::CoreBudget::Loan const probe(std::numeric_limits<std::size_t>::max());
        lendableInside = probe.GetCount();
    }).join();
    EXPECT_EQ(lendableInside + 1, lendable);
}

// A process limited to some processors (taskset, a container's CPU set) counts only those.
TEST(ParallelDecodeTests, UsableThreadsFollowTheAffinity) {
    unsigned counted = 0;
    std::thread([&] {
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) {
            ++first;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        counted = HEIC::CoreBudget::UsableThreads();
    }).join();
    EXPECT_EQ(counted, 1u);
}

} // namespace
