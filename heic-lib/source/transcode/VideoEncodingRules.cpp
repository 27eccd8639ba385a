#include "transcode/VideoEncodingRules.hpp"

#include "transcode/H264Level.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HEIC {

namespace {

// Beyond any real picture; keeps a pathological downscale away from out-of-range integer conversions.
constexpr double largestSide = 1 << 16;

// The platform encoders work in whole macroblocks; a resampled picture is made to fit them.
constexpr int platformWidthMultiple = 16;

int RoundDownTo(double value, int multiple) {
    int const whole = static_cast<int>(value);
    return whole - whole % multiple;
}

bool HasEncoder(char const* name) {
    void* iterator = nullptr;
    while (AVCodec const* codec = av_codec_iterate(&iterator)) {
        if (av_codec_is_encoder(codec) && std::strcmp(codec->name, name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<VideoSize> ScaledVideoSize(VideoSize source, float downscale, int widthMultiple) {
    if (source.width <= 0 || source.height <= 0) {
        return std::nullopt;
    }
    if (downscale == 0.0f) {
        VideoSize const even{RoundDownTo(source.width, 2), RoundDownTo(source.height, 2)};
        return even.width > 0 && even.height > 0 ? std::optional(even) : std::nullopt;
    }
    double const scale = std::pow(2.0, static_cast<double>(downscale) * 0.5);
    double const scaledWidth = source.width / scale;
    if (!std::isfinite(scaledWidth) || scaledWidth >= largestSide) {
        return std::nullopt;
    }
    int const width = RoundDownTo(scaledWidth, std::max(widthMultiple, 2));
    double const exactHeight = static_cast<double>(width) * source.height / source.width;
    int const height = 2 * static_cast<int>(std::lround(exactHeight / 2.0));
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return VideoSize{width, height};
}

std::string VideoSizeFilter(VideoSize source, VideoSize output) {
    if (source.width == output.width && source.height == output.height) {
        return "";
    }
    std::string const size = "w=" + std::to_string(output.width) + ":h=" + std::to_string(output.height);
    // Dropping the last line keeps every other pixel as it was; resampling would blur the whole picture.
    if (output.width == RoundDownTo(source.width, 2) && output.height == RoundDownTo(source.height, 2)) {
        return "crop=" + size + ":x=0:y=0";
    }
    return "scale=" + size;
}

VideoRate TargetVideoRate(std::uint32_t quality, VideoSize output, VideoSize source,
                          std::int64_t sourceBitRate, VideoTiming timing) {
    std::optional<H264Level> const level = H264Level::LowestFor(output, timing.frameRate);
    H264Level const bound = level.value_or(H264Level::Highest());
    std::int64_t peak = bound.maxBitRate;
    VideoRate rate;
    rate.level = level ? level->idc : 0;
    if (sourceBitRate > 0 && source.width > 0 && source.height > 0) {
        double const areaRatio = static_cast<double>(output.width) * output.height /
                                 (static_cast<double>(source.width) * source.height);
        peak =
            std::min(peak, static_cast<std::int64_t>(2.0 * areaRatio * static_cast<double>(sourceBitRate)));
        // Quality 0 is the least rate there is, not none, which would leave the encoder's own.
        rate.bitRate = std::max<std::int64_t>(1, peak * std::clamp(quality, 1u, 100u) / 100);
    }
    // x264's average rate control needs about a second to settle: a shorter clip spent three to four times
    // its average on its first pictures. Only those keep to the peak through a buffer of their length, since
    // x264's frame threads make a buffered rate control give other bytes on every run.
    if (timing.duration > 0.0 && timing.duration < 1.0) {
        rate.maxBitRate = peak;
        rate.bufferSize = std::min(bound.maxBufferSize,
                                   static_cast<std::int64_t>(static_cast<double>(peak) * timing.duration));
    }
    return rate;
}

H264Encoder ChooseH264Encoder() {
    if (HasEncoder("h264_videotoolbox")) {
        return {"h264_videotoolbox", -1, platformWidthMultiple};
    }
    if (HasEncoder("h264_mf")) {
        return {"h264_mf", AV_PIX_FMT_YUV420P, platformWidthMultiple};
    }
    // libx264 takes any even size.
    return {"libx264", AV_PIX_FMT_YUV420P, 2};
}

} // namespace HEIC
