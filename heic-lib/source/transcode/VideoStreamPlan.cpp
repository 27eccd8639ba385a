/*
 * Turns a movie's video tracks into one engine option record per track, in the same order: H.264
 * tracks are marked for copying, the others get a scaled size, rates, a level and a size filter.
 * The constructor does all the work and throws at the first unusable track, so a finished plan
 * covers every track.
 */
#include "transcode/VideoStreamPlan.hpp"

#include "common/SizeText.hpp"

#include <list>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

// The largest picture side a video may declare: beyond what cameras and H.264 levels go to.
constexpr int maxVideoSide = 16384;

void CheckDeclaredSize(VideoSize size) {
    if (size.width > maxVideoSide || size.height > maxVideoSide) {
        throw std::runtime_error("The video picture of " + SizeText(size.width, size.height) +
                                 " pixels exceeds " + SizeText(maxVideoSide, maxVideoSide));
    }
}

} // namespace

struct VideoStreamPlan::IMPL {
    // A list, so that the texts stay where they are while more are added.
    std::list<std::string> filters;
    std::vector<VideoStreamOptions> streams;
};

VideoStreamPlan::VideoStreamPlan(std::vector<VideoTrack> const& tracks, std::uint32_t quality,
                                 float downscale, H264Encoder const& encoder)
    : impl(std::make_unique<IMPL>()) {
    for (VideoTrack const& track : tracks) {
        VideoStreamOptions stream;
        stream.inputStream = track.streamIndex;
        if (track.codecName == "h264") {
            // Copying skips the size check and the scaling below, so a large H.264 track is not
            // refused.
            stream.copy = 1;
            impl->streams.push_back(stream);
            continue;
        }
        // Checks the declared size, not the scaled one: a track 20000 wide is refused even if
        // downscale would bring it under the limit.
        CheckDeclaredSize(track.size);
        std::optional<VideoSize> const size = ScaledVideoSize(track.size, downscale, encoder.widthMultiple);
        if (!size) {
            throw std::runtime_error("The video has no usable picture size");
        }
        stream.width = size->width;
        stream.height = size->height;
        VideoRate const rate = TargetVideoRate(quality, *size, track.size, track.bitRate, track.timing);
        stream.bitRate = rate.bitRate;
        stream.maxBitRate = rate.maxBitRate;
        stream.bufferSize = rate.bufferSize;
        stream.level = rate.level;
        // The option holds a bare pointer, so it must point into the stored text, not a temporary;
        // an empty filter becomes null.
        std::string const& filter = impl->filters.emplace_back(VideoSizeFilter(track.size, *size));
        stream.filter = filter.empty() ? nullptr : filter.c_str();
        impl->streams.push_back(stream);
    }
}

VideoStreamPlan::~VideoStreamPlan() = default;

std::span<VideoStreamOptions const> VideoStreamPlan::Streams() const {
    return impl->streams;
}

} // namespace HEIC
