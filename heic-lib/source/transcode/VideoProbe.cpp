#include "transcode/VideoProbe.hpp"

#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HdrSignal.hpp"

#include <stdexcept>
#include <string_view>

namespace HEIC {

namespace {

// The colour of a stream often lives only in its parameter sets: a decoder opened on the stream's
// configuration reads them, without decoding a picture. The container's word counts first.
AVColorTransferCharacteristic TransferOf(AVCodec const* decoder, AVCodecParameters const* parameters) {
    if (parameters->color_trc != AVCOL_TRC_UNSPECIFIED) {
        return parameters->color_trc;
    }
    CodecContextPointer context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
        avcodec_open2(context.get(), decoder, nullptr) < 0) {
        return AVCOL_TRC_UNSPECIFIED;
    }
    return context->color_trc;
}

MovieContainer ContainerOf(AVFormatContext const* input) {
    // FFmpeg reads QuickTime and the ISO family with one demuxer; the file type box tells them apart.
    if (std::string_view(input->iformat->name).find("mov") == std::string_view::npos) {
        return MovieContainer::Other;
    }
    AVDictionaryEntry const* brand = av_dict_get(input->metadata, "major_brand", nullptr, 0);
    return !brand || std::string_view(brand->value).starts_with("qt") ? MovieContainer::QuickTime
                                                                      : MovieContainer::MP4;
}

} // namespace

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
    return {decoder->name,
            ContainerOf(input.get()),
            {parameters->width, parameters->height},
            parameters->bit_rate,
            HdrTransferOf(TransferOf(decoder, parameters)) != HdrTransfer::None};
}

} // namespace HEIC
