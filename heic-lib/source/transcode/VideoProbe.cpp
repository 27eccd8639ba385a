#include "transcode/VideoProbe.hpp"

#include "ffmpeg/FFmpegPointers.hpp"
#include "hdr/HdrSignal.hpp"
#include "movie/MovieFile.hpp"
#include "movie/TrackBoxes.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <string_view>

namespace HEIC {

namespace {

// What a stream's parameter sets say: its transfer and its coded picture size (an HEVC sequence parameter
// set, an AV1 sequence header). They often live only there, and the container's word may be false: a
// decoder opened on the stream's configuration reads them, without decoding a picture.
struct ParameterSets {
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    VideoSize size;
};

ParameterSets ReadParameterSets(AVCodec const* decoder, AVCodecParameters const* parameters) {
    CodecContextPointer context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0) {
        return {};
    }
    // The container's size is not taken for the parameter sets' own.
    context->width = 0;
    context->height = 0;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) {
        return {};
    }
    return {context->color_trc, {context->width, context->height}};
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

// FFmpeg's name of the codec in capitals, or, for a codec it does not know (VVC before FFmpeg 6), the
// sample entry's four characters.
std::string FormatName(AVCodecParameters const* parameters) {
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    std::string name = parameters->codec_id != AV_CODEC_ID_NONE
                           ? avcodec_get_name(parameters->codec_id)
                           : av_fourcc_make_string(tag, parameters->codec_tag);
    if (name == "vvc1" || name == "vvi1") {
        return "VVC";
    }
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

// The frame rate as the decoder will guess it, and the stream's length, or the movie's when the stream
// states none.
VideoTiming TimingOf(AVFormatContext* input, AVStream* stream) {
    AVRational const rate = av_guess_frame_rate(input, stream, nullptr);
    double const duration = stream->duration > 0
                                ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                            : input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE
                                                  : 0.0;
    return {rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0, duration};
}

// The container's word on the transfer counts first.
bool IsHdr(AVStream const* stream, ParameterSets const& sets) {
    AVColorTransferCharacteristic const transfer =
        stream->codecpar->color_trc != AVCOL_TRC_UNSPECIFIED ? stream->codecpar->color_trc : sets.transfer;
    return RenderedTransfer(stream, transfer) != HdrTransfer::None;
}

// Decoding allocates pictures of the larger of the two sizes.
VideoSize LargerOf(VideoSize a, VideoSize b) {
    return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

// The IDs of the tracks whose sample entry carries a layered second view. FFmpeg's demuxer passes over
// that box, so the header is read here; a header this reader cannot follow names none, since FFmpeg
// read the movie and the video converts all the same.
std::set<std::uint32_t> TracksWithSecondView(std::string const& path) {
    std::set<std::uint32_t> tracks;
    try {
        std::ifstream file = OpenMovieForReading(Path(path));
        std::optional<MovieFile> const movie = ReadMovieFile(file, ReadLeadingTopLevelBoxes(file));
        for (MovieBox const& track : movie ? movie->movie.children : std::vector<MovieBox>{}) {
            std::vector<std::string> const boxes =
                track.type == "trak" ? VisualSampleEntryBoxes(track) : std::vector<std::string>{};
            if (std::find(boxes.begin(), boxes.end(), "lhvC") != boxes.end() && TrackID(track)) {
                tracks.insert(*TrackID(track));
            }
        }
    } catch (std::runtime_error const&) {
        return {};
    }
    return tracks;
}

std::vector<VideoTrack> VideoTracks(AVFormatContext* input, std::string const& path) {
    std::set<std::uint32_t> const secondViews = TracksWithSecondView(path);
    std::vector<VideoTrack> tracks;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        AVStream* stream = input->streams[index];
        AVCodecParameters const* parameters = stream->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            continue;
        }
        AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
        ParameterSets const sets = decoder ? ReadParameterSets(decoder, parameters) : ParameterSets{};
        VideoSize const declared{parameters->width, parameters->height};
        // The demuxer numbers its streams by their tracks' IDs.
        bool const secondView = secondViews.contains(static_cast<std::uint32_t>(stream->id));
        tracks.push_back({static_cast<int>(index), avcodec_get_name(parameters->codec_id), declared,
                          LargerOf(declared, sets.size), parameters->bit_rate, TimingOf(input, stream),
                          decoder && IsHdr(stream, sets), secondView, decoder != nullptr,
                          FormatName(parameters), DolbyVisionOf(stream)});
    }
    return tracks;
}

bool IsConverted(VideoTrack const& track) {
    return track.codecName == "hevc" || (track.codecName == "av1" && track.decodable);
}

// Formats that some players take but H.264 devices do not, and formats FFmpeg cannot decode at all, are
// not passed on as if they were converted: H.264 and the older formats cameras write stay as they are.
bool IsUnconverted(VideoTrack const& track) {
    static std::set<std::string> const unconverted = {"av1", "vp8", "vp9", "vvc"};
    return !track.decodable || (unconverted.contains(track.codecName) && !IsConverted(track));
}

} // namespace

bool VideoProbe::HoldsVideoToConvert() const {
    return std::any_of(tracks.begin(), tracks.end(), IsConverted);
}

std::optional<std::string> VideoProbe::UnconvertedFormat() const {
    auto const found = std::find_if(tracks.begin(), tracks.end(), IsUnconverted);
    return found == tracks.end() ? std::nullopt : std::optional<std::string>(found->format);
}

bool VideoProbe::ConvertsHdr() const {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](VideoTrack const& track) { return IsConverted(track) && track.hdr; });
}

bool VideoProbe::LeavesOutSecondView() const {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](VideoTrack const& track) { return IsConverted(track) && track.hasSecondView; });
}

std::vector<DolbyVision> VideoProbe::DolbyVisionToConvert() const {
    std::vector<DolbyVision> videos;
    for (VideoTrack const& track : tracks) {
        if (IsConverted(track) && track.dolbyVision) {
            videos.push_back(*track.dolbyVision);
        }
    }
    return videos;
}

VideoProbe ProbeVideo(std::string const& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("Cannot open the video file");
    }
    InputContextPointer const input(opened);
    AVCodec const* decoder = nullptr;
    int const index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || decoder == nullptr) {
        std::vector<VideoTrack> const tracks = VideoTracks(input.get(), path);
        if (!tracks.empty()) {
            throw std::runtime_error(tracks.front().format + " video is not converted");
        }
        throw std::runtime_error("No video stream found");
    }
    AVCodecParameters const* parameters = input->streams[index]->codecpar;
    std::vector<VideoTrack> tracks = VideoTracks(input.get(), path);
    auto const best = std::find_if(tracks.begin(), tracks.end(),
                                   [index](VideoTrack const& track) { return track.streamIndex == index; });
    VideoSize const size{parameters->width, parameters->height};
    return {
        decoder->name,        ContainerOf(input.get()), size, best != tracks.end() ? best->codedSize : size,
        parameters->bit_rate, std::move(tracks)};
}

} // namespace HEIC
