#include "driver/VideoAdmission.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

// Below four processor threads a video's memory hardly shrinks (x264 keeps its 40 frames of lookahead
// whatever its thread count: a 4K clip peaks at 1452 MiB on one processor thread, 2051 MiB on five), so
// running more videos on fewer threads each would multiply the memory for no gain in throughput.
constexpr unsigned minimumShare = 4;

// Larger pictures keep more of x264's frame threads busy: a thread per eighth of a 1080p picture. Six 4K60
// clips on 15 processor threads took 345 to 373 s of processor time one at a time and 389 to 394 s three
// at a time, and peaked at 3.1 GiB against 6.2 GiB (ffmpeg one by one: 341 to 401 s, 3.4 GiB); the wall times
// of either way varied more with the machine's other load than between them.
constexpr std::uint64_t pixelsPerBusyThread = 1920 * 1080 / 8;

unsigned ShareItsEncoderKeepsBusy(VideoShape const& shape) {
    std::uint64_t const pixels = static_cast<std::uint64_t>(std::max(shape.output.width, 0)) *
                                 static_cast<std::uint64_t>(std::max(shape.output.height, 0));
    return static_cast<unsigned>(std::clamp<std::uint64_t>(pixels / pixelsPerBusyThread, minimumShare, 1024));
}

} // namespace

VideoAdmission::VideoAdmission(std::uint64_t budget, unsigned processorThreads, std::size_t videos,
                               Estimator estimator)
    : budget(budget), processorThreads(std::max(1u, processorThreads)), estimator(std::move(estimator)),
      unfinished(videos) {}

std::optional<VideoAdmission::Grant> VideoAdmission::TryAdmit(VideoShape const& shape) {
    std::lock_guard lock(mutex);
    std::size_t const atOnce = VideosAtOnce(shape);
    Grant grant{ThreadsFor(atOnce), 0};
    grant.estimate = estimator(shape, grant.threads);
    if (running > 0 && (running >= atOnce || admitted + grant.estimate > budget)) {
        return std::nullopt;
    }
    if (running == 0) {
        grant = LargestShareThatFits(shape, grant);
    }
    ++running;
    admitted += grant.estimate;
    return grant;
}

VideoAdmission::Grant VideoAdmission::LargestShareThatFits(VideoShape const& shape, Grant grant) const {
    for (unsigned share = grant.threads.processorThreads; grant.estimate > budget && share > 1;) {
        grant.threads = VideoThreads::ForShare(--share);
        grant.estimate = estimator(shape, grant.threads);
    }
    if (grant.estimate > budget) {
        throw std::runtime_error("The video needs about " + std::to_string(grant.estimate >> 20) + " MiB; " +
                                 std::to_string(budget >> 20) + " MiB are available");
    }
    return grant;
}

void VideoAdmission::Release(Grant const& grant) {
    std::lock_guard lock(mutex);
    running -= std::min<std::size_t>(running, 1);
    admitted -= std::min(admitted, grant.estimate);
    unfinished -= std::min<std::size_t>(unfinished, 1);
}

void VideoAdmission::Skip() {
    std::lock_guard lock(mutex);
    unfinished -= std::min<std::size_t>(unfinished, 1);
}

std::size_t VideoAdmission::VideosAtOnce(VideoShape const& shape) const {
    std::size_t const byThreads = std::max(1u, processorThreads / ShareItsEncoderKeepsBusy(shape));
    std::size_t atOnce = std::max<std::size_t>(1, std::min(unfinished, byThreads));
    while (atOnce > 1 && atOnce * estimator(shape, ThreadsFor(atOnce)) > budget) {
        --atOnce;
    }
    return atOnce;
}

VideoThreads VideoAdmission::ThreadsFor(std::size_t videosAtOnce) const {
    return VideoThreads::ForShare(processorThreads /
                                  static_cast<unsigned>(std::max<std::size_t>(1, videosAtOnce)));
}

} // namespace HEIC
