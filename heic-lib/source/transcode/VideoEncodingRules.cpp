#include "transcode/VideoEncodingRules.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>

namespace HEIC {

namespace {

// Beyond any real picture; keeps a pathological downscale away from out-of-range integer conversions.
constexpr double largestSide = 1 << 16;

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

std::optional<VideoSize> ScaledVideoSize(VideoSize source, float downscale) {
    if (source.width <= 0 || source.height <= 0) {
        return std::nullopt;
    }
    double const scale = std::pow(2.0, static_cast<double>(downscale) * 0.5);
    double const scaledWidth = source.width / scale;
    if (!std::isfinite(scaledWidth) || scaledWidth >= largestSide) {
        return std::nullopt;
    }
    int const roundedWidth = RoundDownTo(scaledWidth, 16);
    int const height =
        RoundDownTo(std::floor(static_cast<double>(roundedWidth) * source.height / source.width), 2);
    int const width = RoundDownTo(std::floor(static_cast<double>(height) * source.width / source.height), 2);
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return VideoSize{width, height};
}

std::int64_t TargetVideoBitRate(std::uint32_t quality, VideoSize output, VideoSize source,
                                std::int64_t sourceBitRate) {
    auto const outputArea =
        static_cast<std::uint32_t>(output.width) * static_cast<std::uint32_t>(output.height);
    auto const sourceArea =
        static_cast<std::uint32_t>(source.width) * static_cast<std::uint32_t>(source.height);
    float const areaRatio = static_cast<float>(outputArea) / static_cast<float>(sourceArea);
    float const rate =
        static_cast<float>(quality) * (areaRatio * static_cast<float>(sourceBitRate)) * 4.0f * 0.5f / 100.0f;
    return static_cast<std::int64_t>(rate);
}

H264Encoder ChooseH264Encoder() {
    if (HasEncoder("h264_videotoolbox")) {
        return {"h264_videotoolbox", -1};
    }
    if (HasEncoder("h264_mf")) {
        return {"h264_mf", AV_PIX_FMT_YUV420P};
    }
    return {"libx264", AV_PIX_FMT_YUV420P};
}

} // namespace HEIC
