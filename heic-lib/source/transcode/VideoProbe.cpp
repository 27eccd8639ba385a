#include "transcode/VideoProbe.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

#include <stdexcept>

namespace HEIC {

VideoProbe ProbeVideo(std::string const& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("Cannot open the video file");
    }
    InputContextPointer const input(opened);
    AVCodec const* decoder = nullptr;
    int const index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || decoder == nullptr) {
        throw std::runtime_error("No video stream found");
    }
    AVCodecParameters const* parameters = input->streams[index]->codecpar;
    return {decoder->name, {parameters->width, parameters->height}, parameters->bit_rate};
}

} // namespace HEIC
