#include "transcode/FilterThreads.hpp"

#include "CountedFrames.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CountedFrames::FirstNumbers;
using HEIC::BuiltFilterGraph;
using HEIC::FilterThreads;
using HEIC::FramePointer;

constexpr int side = 16;
constexpr int frames = 40;

void Check(int result, char const* what) {
    if (result < 0) {
        throw std::runtime_error(what);
    }
}

// source -> filter -> sink for 16 x 16 grey frames at 25 a second, on two slice threads.
BuiltFilterGraph Graph(char const* filter, char const* arguments) {
    BuiltFilterGraph built;
    built.graph.reset(avfilter_graph_alloc());
    if (!built.graph) {
        throw std::runtime_error("no graph");
    }
    built.graph->nb_threads = 2;
    AVFilterContext* middle = nullptr;
    Check(avfilter_graph_create_filter(&built.source, avfilter_get_by_name("buffer"), "in",
                                       "video_size=16x16:pix_fmt=gray:time_base=1/25:pixel_aspect=1/1",
                                       nullptr, built.graph.get()),
          "no source");
    Check(avfilter_graph_create_filter(&middle, avfilter_get_by_name(filter), "middle", arguments, nullptr,
                                       built.graph.get()),
          "no filter");
    Check(avfilter_graph_create_filter(&built.sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, built.graph.get()),
          "no sink");
    Check(avfilter_link(built.source, 0, middle, 0), "no link");
    Check(avfilter_link(middle, 0, built.sink, 0), "no link");
    Check(avfilter_graph_config(built.graph.get(), nullptr), "no configuration");
    return built;
}

// The threads of `copies` graphs of source -> filter -> sink, the copies built on their own threads.
std::unique_ptr<FilterThreads> Threads(std::size_t copies, char const* filter,
                                       char const* arguments = nullptr) {
    return std::make_unique<FilterThreads>(Graph(filter, arguments), copies,
                                           [filter, arguments](BuiltFilterGraph& copy) {
                                               copy = Graph(filter, arguments);
                                               return 0;
                                           });
}

std::uint8_t Shade(std::int64_t number) {
    return static_cast<std::uint8_t>(number * 7 % 256);
}

// Frame `number` of the stream, all of one shade, on a picture whose release is counted.
FramePointer Frame(std::int64_t number, std::atomic<int>& released) {
    FramePointer frame =
        CountedFrames::FrameWithPicture(number, AV_PIX_FMT_GRAY8, side, side * side, released);
    std::memset(frame->data[0], Shade(number), side * side);
    frame->linesize[0] = side;
    return frame;
}

// What the consumer was given: the frames' numbers in order, and those whose pixels were not negated.
struct Consumed {
    std::vector<std::int64_t> numbers;
    std::vector<std::int64_t> unfiltered;

    int Take(AVFrame const* frame) {
        numbers.push_back(frame->pts);
        if (frame->data[0][0] != 255 - Shade(frame->pts)) {
            unfiltered.push_back(frame->pts);
        }
        return 0;
    }
};

// The number of graphs the frames are dealt to.
class FilterThreadsTests : public testing::TestWithParam<std::size_t> {};

TEST_P(FilterThreadsTests, GiveBackEveryFrameFilteredOnceInTheOrderSent) {
    std::atomic<int> released{0};
    Consumed consumed;
    auto const consume = [&consumed](AVFrame* frame) { return consumed.Take(frame); };
    {
        std::unique_ptr<FilterThreads> const threads = Threads(GetParam(), "negate");
        for (int number = 0; number < frames; ++number) {
            FramePointer const frame = Frame(number, released);
            ASSERT_EQ(threads->Send(frame.get(), consume), 0) << "frame " << number;
        }
        ASSERT_EQ(threads->Finish(consume), 0);
    }
    EXPECT_EQ(consumed.numbers, FirstNumbers(frames));
    EXPECT_TRUE(consumed.unfiltered.empty());
    EXPECT_EQ(released.load(), frames);
}

TEST_P(FilterThreadsTests, AGraphsFailureStopsTheStreamWithItsCode) {
    std::atomic<int> released{0};
    Consumed consumed;
    auto const consume = [&consumed](AVFrame* frame) { return consumed.Take(frame); };
    int failure = 0;
    int sent = 0;
    {
        // From the fifth frame (0.2 s) on, the scale asks for pictures of 100000 x 100000, more than a frame
        // may hold: it fails on that frame. (A width that is no number fails too, but FFmpeg 5.1 leaks the
        // frame then.)
        std::unique_ptr<FilterThreads> const threads = Threads(
            GetParam(), "scale", "w='if(gte(t,0.2),100000,16)':h='if(gte(t,0.2),100000,16)':eval=frame");
        while (sent < frames && failure == 0) {
            FramePointer const frame = Frame(sent++, released);
            failure = threads->Send(frame.get(), consume);
        }
        if (failure == 0) {
            failure = threads->Finish(consume);
        }
    }
    EXPECT_EQ(failure, AVERROR(ENOMEM));
    // The frames before it may have come through, in order; none after it.
    ASSERT_LE(consumed.numbers.size(), 5u);
    EXPECT_EQ(consumed.numbers, FirstNumbers(consumed.numbers.size()));
    EXPECT_EQ(released.load(), sent);
}

// A cancel from the progress callback comes out of the encoder, that is out of the consumer.
TEST_P(FilterThreadsTests, AConsumersFailureStopsTheStreamAndReleasesEveryFrameStillQueued) {
    std::atomic<int> released{0};
    int sent = 0;
    int consumedCount = 0;
    int result = 0;
    {
        std::unique_ptr<FilterThreads> const threads = Threads(GetParam(), "negate");
        auto const cancelOnThird = [&consumedCount](AVFrame*) {
            return ++consumedCount == 3 ? AVERROR(ECANCELED) : 0;
        };
        while (sent < frames && result == 0) {
            FramePointer const frame = Frame(sent++, released);
            result = threads->Send(frame.get(), cancelOnThird);
        }
    }
    EXPECT_EQ(result, AVERROR(ECANCELED));
    EXPECT_EQ(consumedCount, 3);
    EXPECT_LT(sent, frames);
    // What the threads still held when they were stopped went with them.
    EXPECT_EQ(released.load(), sent);
}

// Building a copy is the copy's thread's first work; when it fails, so does the stream.
TEST(FilterThreadCopies, OneThatCannotBeBuiltFailsTheStream) {
    std::atomic<int> released{0};
    Consumed consumed;
    auto const consume = [&consumed](AVFrame* frame) { return consumed.Take(frame); };
    int failure = 0;
    int sent = 0;
    {
        FilterThreads threads(Graph("negate", nullptr), 2, [](BuiltFilterGraph&) { return AVERROR(EINVAL); });
        while (sent < frames && failure == 0) {
            FramePointer const frame = Frame(sent++, released);
            failure = threads.Send(frame.get(), consume);
        }
        if (failure == 0) {
            failure = threads.Finish(consume);
        }
    }
    EXPECT_EQ(failure, AVERROR(EINVAL));
    // Only the first frame, which the first graph filters, may have come through.
    EXPECT_LE(consumed.numbers.size(), 1u);
    EXPECT_EQ(consumed.numbers, FirstNumbers(consumed.numbers.size()));
    EXPECT_EQ(released.load(), sent);
}

INSTANTIATE_TEST_SUITE_P(Graphs, FilterThreadsTests, testing::Values(1, 2, 3),
                         [](testing::TestParamInfo<std::size_t> const& info) {
                             return std::to_string(info.param) + "Graphs";
                         });

} // namespace
