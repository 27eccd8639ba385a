#include "transcode/VideoProbe.hpp"

#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HdrSignal.hpp"

#include <stdexcept>

namespace HEIC {

VideoProbe ProbeVideo(std::string const& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("Cannot open the video file");
    }
    InputContextPointer const input(opened);
    // The colour of a stream often lives only in its parameter sets, which the stream information reads;
    // without them the file still has the container's word.
    avformat_find_stream_info(input.get(), nullptr);
    AVCodec const* decoder = nullptr;
    int const index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || decoder == nullptr) {
        throw std::runtime_error("No video stream found");
    }
    AVCodecParameters const* parameters = input->streams[index]->codecpar;
    return {decoder->name,
            {parameters->width, parameters->height},
            parameters->bit_rate,
            HdrTransferOf(parameters->color_trc) != HdrTransfer::None};
}

} // namespace HEIC
