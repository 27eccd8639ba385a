#include "driver/VideoMemoryModel.hpp"

#include "transcode/EncoderThread.hpp"

#include <algorithm>

namespace HEIC {

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// Measured as heicconv's peak resident memory converting one clip (quality 70, the bit rate 1.4 times the
// source's, audio copied) with its processor threads limited by taskset, in MiB, against the model:
//
//   share (encoder, decoder threads)     1 (1, 1)      2 (3, 1)      5 (7, 2)      15 (22, 4)
//   720p30 HEVC                         227 / 237     263 / 275     317 / 328     479 / 512
//   1080p30 HEVC                        421 / 434     489 / 512     592 / 617     898 / 978
//   2160p60 HEVC                       1452 / 1474   1719 / 1759   2051 / 2140   3205 / 3437
//   2160p60 to 1080p                                               695 / 727    1050 / 1198
//
// x264 holds its frames, lookahead and each frame thread's buffers at the output size plus its padding of
// 32 pixels on each side; the decoder holds its frame threads' pictures at the source size. A 4K clip at
// 30 frames per second peaked within 3 % of the same clip at 60 (1762 and 1810 MiB through ffmpeg with
// the same encoder and decoder threads): x264's buffers are counted in frames, not in seconds, so the
// frame rate is not part of the model.
constexpr std::uint64_t fixedBytes = 64 * MiB;
constexpr std::uint64_t fixedBytesPerEncoderThread = 2 * MiB;
constexpr std::uint64_t encoderBytesPerPixel = 161;
constexpr std::uint64_t encoderBytesPerPixelAndExtraThread = 9;
// A threaded x264 also buffers the frames its lookahead thread hands over.
constexpr std::uint64_t threadedEncoderBytesPerPixel = 16;
constexpr std::uint64_t decoderBytesPerPixelAndThread = 9;
constexpr std::uint64_t padding = 64;
// The frames in flight to the encoder's thread, each an 8-bit 4:2:0 picture at the output size, which
// the filters' pools replace meanwhile.
constexpr std::uint64_t encoderThreadBytesPerPixel = EncoderThread::framesInFlight * 3 / 2;
// Each copy of an HDR rendering holds a picture of 32-bit float RGB at the output size, the decoded
// picture it started from and the frames queued on either side: the 1080p HLG clip of the bench peaked
// 83 MiB above the same pixels tagged SDR with two copies, 123 MiB with three, 155 MiB with four.
constexpr std::uint64_t renderingBytesPerPixelAndCopy = 18;

std::uint64_t PaddedPixelsOf(VideoSize size) {
    auto const side = [](int length) {
        return static_cast<std::uint64_t>(length > 0 ? length : 0) + padding;
    };
    return side(size.width) * side(size.height);
}

} // namespace

std::uint64_t EstimateVideoPeak(VideoShape const& shape, VideoThreads const& threads) {
    auto const encoderThreads = static_cast<std::uint64_t>(threads.encoder > 1 ? threads.encoder : 1);
    auto const decoderThreads = static_cast<std::uint64_t>(threads.decoder > 1 ? threads.decoder : 1);
    std::uint64_t const encoderBytes = encoderBytesPerPixel + encoderThreadBytesPerPixel +
                                       encoderBytesPerPixelAndExtraThread * (encoderThreads - 1) +
                                       (encoderThreads > 1 ? threadedEncoderBytesPerPixel : 0);
    std::uint64_t const renderingCopies =
        shape.rendersHdr ? static_cast<std::uint64_t>(std::max(threads.renderingCopies, 1)) : 0;
    return fixedBytes + fixedBytesPerEncoderThread * encoderThreads +
           PaddedPixelsOf(shape.output) * renderingBytesPerPixelAndCopy * renderingCopies +
           PaddedPixelsOf(shape.output) * encoderBytes +
           PaddedPixelsOf(shape.source) * decoderBytesPerPixelAndThread * decoderThreads;
}

} // namespace HEIC
