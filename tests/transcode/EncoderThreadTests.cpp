#include "transcode/EncoderThread.hpp"

#include "CountedFrames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CountedFrames::FirstNumbers;
using HEIC::CodecContextPointer;
using HEIC::EncoderThread;
using HEIC::FramePointer;

constexpr int side = 64;
constexpr int frames = 40;

struct EncoderCase {
    char const* name;
    int threads;
};

// x264 on frame threads, as the engine's, holds frames back for its lookahead and reorders them around
// its B-frames; rawvideo on one thread gives one packet for each frame at once.
constexpr EncoderCase x264{"libx264", 4};
constexpr EncoderCase raw{"rawvideo", 1};

CodecContextPointer OpenEncoder(EncoderCase const& which) {
    AVCodec const* codec = avcodec_find_encoder_by_name(which.name);
    if (!codec) {
        throw std::runtime_error(std::string("no encoder ") + which.name);
    }
    CodecContextPointer encoder(avcodec_alloc_context3(codec));
    if (!encoder) {
        throw std::runtime_error("no encoder context");
    }
    encoder->width = side;
    encoder->height = side;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    encoder->bit_rate = 200000;
    encoder->thread_count = which.threads;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        throw std::runtime_error(std::string("cannot open ") + which.name);
    }
    return encoder;
}

// Frame `number` of the stream, its three planes in one picture whose release is counted.
FramePointer Frame(std::int64_t number, std::atomic<int>& released) {
    constexpr int lumaSize = side * side;
    constexpr int chromaSize = lumaSize / 4;
    FramePointer frame = CountedFrames::FrameWithPicture(number, AV_PIX_FMT_YUV420P, side,
                                                         lumaSize + 2 * chromaSize, released);
    std::uint8_t* picture = frame->data[0];
    std::memset(picture, static_cast<int>(number * 7 % 256), lumaSize);
    std::memset(picture + lumaSize, 128, 2 * chromaSize);
    frame->data[1] = picture + lumaSize;
    frame->data[2] = picture + lumaSize + chromaSize;
    frame->linesize[0] = side;
    frame->linesize[1] = side / 2;
    frame->linesize[2] = side / 2;
    return frame;
}

// The packets' times as the consumer was given them.
struct Consumed {
    std::vector<std::int64_t> pts;
    std::vector<std::int64_t> dts;

    int Take(AVPacket const* packet) {
        pts.push_back(packet->pts);
        dts.push_back(packet->dts);
        return 0;
    }
};

// Test names stay readable in the test list.
void PrintTo(EncoderCase const& encoder, std::ostream* out) {
    *out << encoder.name;
}

class EncoderThreadTests : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderThreadTests, GivesBackAPacketForEveryFrameInDecodingOrder) {
    std::atomic<int> released{0};
    CodecContextPointer const encoder = OpenEncoder(GetParam());
    Consumed consumed;
    auto const consume = [&consumed](AVPacket* packet) { return consumed.Take(packet); };
    {
        EncoderThread thread(encoder.get());
        for (int number = 0; number < frames; ++number) {
            FramePointer const frame = Frame(number, released);
            ASSERT_EQ(thread.Send(frame.get(), consume), 0) << "frame " << number;
        }
        ASSERT_EQ(thread.Finish(consume), 0);
    }
    EXPECT_TRUE(std::is_sorted(consumed.dts.begin(), consumed.dts.end()));
    EXPECT_EQ(std::adjacent_find(consumed.dts.begin(), consumed.dts.end()), consumed.dts.end())
        << "two packets share a decoding time";
    std::vector<std::int64_t> shown = consumed.pts;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, FirstNumbers(frames));
    EXPECT_EQ(released.load(), frames);
}

INSTANTIATE_TEST_SUITE_P(EncoderThreadTests, EncoderThreadTests, testing::Values(x264, raw),
                         [](auto const& info) { return std::string(info.param.name); });

// Which packets each call hands on depends on the frames sent alone, not on how far the thread got, so
// that the muxer interleaves them with the other streams' alike in every run.
TEST(EncoderThreadPackets, EachSendGivesThePacketsOfTheFramesBeforeThoseInFlight) {
    std::atomic<int> released{0};
    CodecContextPointer const encoder = OpenEncoder(raw);
    Consumed consumed;
    auto const consume = [&consumed](AVPacket* packet) { return consumed.Take(packet); };
    EncoderThread thread(encoder.get());
    for (int number = 0; number < frames; ++number) {
        FramePointer const frame = Frame(number, released);
        ASSERT_EQ(thread.Send(frame.get(), consume), 0);
        std::size_t const sent = static_cast<std::size_t>(number) + 1;
        std::size_t const expected =
            sent > EncoderThread::framesInFlight ? sent - EncoderThread::framesInFlight : 0;
        ASSERT_EQ(consumed.pts, FirstNumbers(expected)) << "after frame " << number;
    }
    // Settling, as before the encoder is replaced, gives the rest.
    ASSERT_EQ(thread.Settle(consume), 0);
    EXPECT_EQ(consumed.pts, FirstNumbers(frames));
}

// rawvideo cannot size the picture of a frame without a pixel format: the encoder fails on that frame.
TEST(EncoderThreadFailure, AnEncoderFailureMidStreamStopsTheStreamWithItsCode) {
    std::atomic<int> released{0};
    CodecContextPointer const encoder = OpenEncoder(raw);
    Consumed consumed;
    auto const consume = [&consumed](AVPacket* packet) { return consumed.Take(packet); };
    constexpr int failing = 5;
    int failure = 0;
    int sent = 0;
    {
        EncoderThread thread(encoder.get());
        while (sent < frames && failure == 0) {
            FramePointer const frame = Frame(sent, released);
            if (sent++ == failing) {
                frame->format = AV_PIX_FMT_NONE;
            }
            failure = thread.Send(frame.get(), consume);
        }
        if (failure == 0) {
            failure = thread.Finish(consume);
        }
    }
    EXPECT_EQ(failure, AVERROR(EINVAL));
    // The frames before it may have come through, in order; none after it.
    ASSERT_LE(consumed.pts.size(), static_cast<std::size_t>(failing));
    EXPECT_EQ(consumed.pts, FirstNumbers(consumed.pts.size()));
    EXPECT_LT(sent, frames);
    EXPECT_EQ(released.load(), sent);
}

// A cancel from the progress callback comes out of the muxer, that is out of the consumer, while x264's
// lookahead holds many frames and the frames in flight wait for it.
TEST(EncoderThreadFailure, AConsumersFailureStopsTheStreamAndReleasesEveryFrameInFlight) {
    std::atomic<int> released{0};
    CodecContextPointer const encoder = OpenEncoder(x264);
    int consumedCount = 0;
    auto const cancelOnFirst = [&consumedCount](AVPacket*) {
        ++consumedCount;
        return AVERROR(ECANCELED);
    };
    int result = 0;
    int sent = 0;
    {
        EncoderThread thread(encoder.get());
        while (sent < frames && result == 0) {
            FramePointer const frame = Frame(sent++, released);
            result = thread.Send(frame.get(), cancelOnFirst);
        }
        if (result == 0) {
            result = thread.Finish(cancelOnFirst);
        }
    }
    EXPECT_EQ(result, AVERROR(ECANCELED));
    EXPECT_EQ(consumedCount, 1);
    EXPECT_EQ(released.load(), sent);
}

} // namespace
