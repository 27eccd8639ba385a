#pragma once

#include "transcode/VideoEncodingRules.hpp"
#include "transcode/VideoThreads.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace HEIC {

// The picture sizes a video is decoded and encoded at.
struct VideoShape {
    VideoSize source;
    VideoSize output;
    // Its HDR is rendered as SDR on the way to the encoder.
    bool rendersHdr = false;
};

// Decides when a batch's next video may start, so that the videos converted at once stay within a memory
// budget and split the processor threads among them. Photos do not pass through it: they go on being
// converted while videos wait.
class VideoAdmission {
public:
    // The peak memory of one video conversion in bytes.
    using Estimator = std::function<std::uint64_t(VideoShape const&, VideoThreads const&)>;

    // What an admitted video may use; handed back through Release when it is done.
    struct Grant {
        VideoThreads threads;
        std::uint64_t estimate = 0;
    };

    // videos: the batch's videos that will ask for admission.
    VideoAdmission(std::uint64_t budget, unsigned processorThreads, std::size_t videos, Estimator estimator);

    // Admits the video when one more fits: fewer than the videos planned at once run and the estimates
    // together stay within the budget. A video that would run alone runs with fewer threads when its
    // estimate at its share exceeds the budget, down to one processor thread; when even that does not fit,
    // it is refused for good with a runtime_error that says how much it needs and how much there is.
    std::optional<Grant> TryAdmit(VideoShape const& shape);
    void Release(Grant const& grant);
    // A video that turned out to need no admission (copied, or unreadable).
    void Skip();

private:
    // How many videos of this shape run at once: as many as are left, one per share of processor threads
    // that x264 keeps busy at the output size (four at least, all of 15 for 4K), fewer while their
    // estimates at that share exceed the budget, at least one.
    std::size_t VideosAtOnce(VideoShape const& shape) const;
    VideoThreads ThreadsFor(std::size_t videosAtOnce) const;
    // The grant itself when it fits the budget, else the one of the largest smaller share that does.
    Grant LargestShareThatFits(VideoShape const& shape, Grant grant) const;

    std::mutex mutex;
    std::uint64_t const budget;
    unsigned const processorThreads;
    Estimator const estimator;
    std::size_t unfinished;
    std::size_t running = 0;
    std::uint64_t admitted = 0;
};

} // namespace HEIC
