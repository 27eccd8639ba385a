/*
 * Makes small clips with FFmpeg's libraries and reads clips back, so that tests can compare tags,
 * streams and pictures. Apart from the writer that runs the ffmpeg command, the writers describe a
 * clip in a ClipShape and hand it to WriteClipOfShape, which encodes a still pattern with a bright
 * top left quarter and passes the packets to the muxer through WritePackets. The readers start
 * from OpenInput and copy out what they find before the input closes. Decoded pictures become
 * 8-bit grey images, which the last functions resize, turn, compare and search for their brightest
 * quarter. A failed FFmpeg call that goes through Check ends in an exception.
 */
#include "MediaFixtures.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace MediaFixtures {

namespace {

using namespace HEIC;

// The defaults give a silent MPEG-4 clip. Its width differs from its height, so a quarter turn
// shows in the size as well as in the pattern.
struct ClipShape {
    int width = 64;
    int height = 32;
    char const* encoder = "mpeg4";
    // AV_PIX_FMT_NONE: the encoder's first.
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    Tags movieTags;
    Tags streamTags;
    bool pcmAudio = false;
};

// The rate divides by 25 without a remainder, giving 1920 samples a frame, so sound and picture
// stay the same length however many frames are written.
constexpr int AudioRate = 48000;
// The audio that goes with one video frame at 25 frames a second.
constexpr int AudioSamplesPerFrame = AudioRate / 25;

CodecContextPointer OpenPCMEncoder(AVFormatContext const* output) {
    AVCodec const* codec = Checked(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE), "avcodec_find_encoder");
    CodecContextPointer encoder(Checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    encoder->sample_rate = AudioRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&encoder->ch_layout, 1);
    // One tick is one sample, so a frame's pts is simply the number of samples before it.
    encoder->time_base = {1, AudioRate};
    // Containers with this flag keep the codec's headers in the file header instead of in the
    // packets. The encoder has to know before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Check(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
    return encoder;
}

// A quiet tone, so that the stream has samples worth encoding.
FramePointer PCMFrame(AVCodecContext const* encoder) {
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    frame->nb_samples = AudioSamplesPerFrame;
    Check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "av_channel_layout_copy");
    Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int index = 0; index < AudioSamplesPerFrame; ++index) {
        // 24 samples up and 24 down make a square wave of 48000 / 48 = 1000 Hz. The 1920 samples
        // hold 40 whole periods, so the same frame can be sent again and again without a jump
        // where the copies meet.
        samples[index] = static_cast<std::int16_t>(index % 48 < 24 ? 1000 : -1000);
    }
    return frame;
}

// The dictionary is passed by the address of its pointer because av_dict_set allocates it on the
// first entry. It copies key and value, so the tags need not outlive the call.
void SetTags(AVDictionary** dictionary, Tags const& tags) {
    for (auto const& [key, value] : tags) {
        Check(av_dict_set(dictionary, key.c_str(), value.c_str(), 0), "av_dict_set");
    }
}

Tags TagsOf(AVDictionary const* dictionary) {
    Tags tags;
    AVDictionaryEntry const* entry = nullptr;
    // Handing the previous entry back makes av_dict_get go on after it, and null ends the walk. If
    // a key occurs twice, the later value stays.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        tags[entry->key] = entry->value;
    }
    return tags;
}

// Only one quarter is bright, so each quarter turn moves it to a different corner. In a 64x32
// picture it covers x from 0 to 31 and y from 0 to 15.
std::uint8_t PatternSample(int x, int y, int width, int height) {
    return x < width / 2 && y < height / 2 ? 220 : 30;
}

void FillPattern(AVFrame* frame) {
    // The encoder may still hold a reference to the picture sent last. In that case the frame gets
    // a buffer of its own here, and the queued picture is not overwritten.
    Check(av_frame_make_writable(frame), "av_frame_make_writable");
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Two layouts are handled: packed RGB with three 8-bit samples a pixel, and planar YUV with
    // 8-bit samples. Another layout needs its own branch before a fixture may use it.
    bool const rgb = descriptor->flags & AV_PIX_FMT_FLAG_RGB;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            std::uint8_t const sample = PatternSample(x, y, frame->width, frame->height);
            if (rgb) {
                std::memset(frame->data[0] + y * frame->linesize[0] + 3 * x, sample, 3);
            } else {
                frame->data[0][y * frame->linesize[0] + x] = sample;
            }
        }
    }
    // 128 is neutral chroma, so the picture is grey. Sizes round up as FFmpeg's planes do: a width
    // of 33 halved gives 17 samples, not 16. RGB has no such planes and skips the loop.
    for (int plane = 1; !rgb && plane < 3; ++plane) {
        int const rows = AV_CEIL_RSHIFT(frame->height, descriptor->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128,
                        AV_CEIL_RSHIFT(frame->width, descriptor->log2_chroma_w));
        }
    }
}

CodecContextPointer OpenFixtureEncoder(ClipShape const& shape, AVFormatContext const* output) {
    AVCodec const* codec =
        Checked(avcodec_find_encoder_by_name(shape.encoder), "avcodec_find_encoder_by_name");
    CodecContextPointer encoder(Checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    encoder->width = shape.width;
    encoder->height = shape.height;
    // The shape's own format comes first, then the first one the encoder lists; an encoder that
    // lists none gets YUV420P.
    encoder->pix_fmt = shape.pixelFormat != AV_PIX_FMT_NONE ? shape.pixelFormat
                       : codec->pix_fmts                    ? codec->pix_fmts[0]
                                                            : AV_PIX_FMT_YUV420P;
    if (std::strcmp(shape.encoder, "libx265") == 0) {
        av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
        // x265 leaves the decoding times of the frames within its B-frame delay uninitialised when a clip
        // ends inside that delay (as two-frame fixtures do), and the mov muxer then refuses them now and
        // then ("pts/dts pair unsupported"). Without B-frames the decoding time is the presentation time.
        av_opt_set(encoder->priv_data, "x265-params", "log-level=error:bframes=0", 0);
    }
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Check(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
    return encoder;
}

// The stream owns the nine numbers of the 3x3 matrix. They must be attached before the header is
// written, since the muxer stores the rotation there.
void AttachRotation(AVStream* stream, double angle) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        Checked(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)),
                "av_stream_new_side_data"));
    // FFmpeg's setter turns clockwise while its getter, like this parameter, counts counter-clockwise.
    av_display_rotation_set(matrix, -angle);
}

InputContextPointer OpenInput(std::filesystem::path const& path) {
    AVFormatContext* input = nullptr;
    Check(avformat_open_input(&input, path.c_str(), nullptr, nullptr), "avformat_open_input");
    // Ownership starts only here because avformat_open_input frees the context itself when it
    // fails. From here on, an exception closes the input.
    InputContextPointer owned(input);
    Check(avformat_find_stream_info(input, nullptr), "avformat_find_stream_info");
    return owned;
}

// No matrix and a matrix of 0 degrees are different answers: the first gives nullopt, the second
// 0.
std::optional<double> RotationOf(AVStream const* stream) {
    std::uint8_t const* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) {
        return std::nullopt;
    }
    return av_display_rotation_get(reinterpret_cast<std::int32_t const*>(matrix));
}

GrayImage ToGray(AVFrame const* frame, int width, int height) {
    GrayImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
    // One pass converts to grey and changes the size; with equal sizes only the format changes.
    ScalerPointer scaler(
        Checked(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                               height, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr),
                "sws_getContext"));
    std::uint8_t* planes[4] = {image.samples.data(), nullptr, nullptr, nullptr};
    // The image's rows follow each other without padding, so the stride is the width.
    int strides[4] = {width, 0, 0, 0};
    Check(sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides),
          "sws_scale");
    return image;
}

// FFmpeg fixes the order of the steps: the encoders are opened before their parameters are copied
// to the streams, streams, tags and rotation are complete before the header, and the encoders are
// drained before the trailer. The container follows from the path's extension.
void WriteClipOfShape(std::filesystem::path const& path, int frames, std::optional<double> rotation,
                      ClipShape const& shape) {
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()),
          "avformat_alloc_output_context2");
    OutputContextPointer output(raw);
    CodecContextPointer encoder = OpenFixtureEncoder(shape, raw);
    AVStream* stream = Checked(avformat_new_stream(raw, nullptr), "avformat_new_stream");
    Check(avcodec_parameters_from_context(stream->codecpar, encoder.get()),
          "avcodec_parameters_from_context");
    // This is only a request. The muxer may choose another time base when it writes the header,
    // which is why WritePackets reads the stream's value for each packet.
    stream->time_base = encoder->time_base;
    CodecContextPointer audioEncoder;
    AVStream* audioStream = nullptr;
    if (shape.pcmAudio) {
        audioEncoder = OpenPCMEncoder(raw);
        audioStream = Checked(avformat_new_stream(raw, nullptr), "avformat_new_stream");
        Check(avcodec_parameters_from_context(audioStream->codecpar, audioEncoder.get()),
              "avcodec_parameters_from_context");
        audioStream->time_base = audioEncoder->time_base;
    }
    SetTags(&raw->metadata, shape.movieTags);
    SetTags(&stream->metadata, shape.streamTags);
    if (rotation) {
        AttachRotation(stream, *rotation);
    }
    // Image muxers open their files themselves.
    if (!(raw->oformat->flags & AVFMT_NOFILE)) {
        Check(avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    }
    Check(avformat_write_header(raw, nullptr), "avformat_write_header");
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    frame->format = encoder->pix_fmt;
    frame->width = shape.width;
    frame->height = shape.height;
    Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    FramePointer const samples = audioEncoder ? PCMFrame(audioEncoder.get()) : nullptr;
    for (int index = 0; index < frames; ++index) {
        FillPattern(frame.get());
        // Both clocks have to agree: frame 3 has pts 3 in units of 1/25 s, and its sound has pts
        // 5760 in units of 1/48000 s; both are 0.12 s.
        frame->pts = index;
        WritePackets(encoder.get(), frame.get(), raw, stream);
        if (samples) {
            samples->pts = std::int64_t(index) * AudioSamplesPerFrame;
            WritePackets(audioEncoder.get(), samples.get(), raw, audioStream);
        }
    }
    // A null frame tells the encoder that the stream has ended, and it gives out the packets it
    // held back. Without this the last frames could be missing.
    WritePackets(encoder.get(), nullptr, raw, stream);
    if (audioEncoder) {
        WritePackets(audioEncoder.get(), nullptr, raw, audioStream);
    }
    Check(av_write_trailer(raw), "av_write_trailer");
}

} // namespace

// Only negative results are failures. Zero and positive ones pass, since some calls return an
// index or a number of rows.
void Check(int result, char const* what) {
    if (result < 0) {
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
    }
}

// Sends one frame, or null to end the stream, and takes every packet that is ready. The loop stops
// at the first negative result, which is the normal sign that the encoder wants another frame or
// has ended. Emptying it each time leaves room for the next frame.
void WritePackets(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* output, AVStream* stream) {
    Check(avcodec_send_frame(encoder, frame), "avcodec_send_frame");
    PacketPointer packet(Checked(av_packet_alloc(), "av_packet_alloc"));
    while (avcodec_receive_packet(encoder, packet.get()) >= 0) {
        // One frame each: the container would otherwise cut the last one short.
        if (packet->duration == 0) {
            // The duration is set in the encoder's ticks, so it must come before the rescaling.
            // For a stream timed in 1/12800 s, one tick of 1/25 s becomes 512.
            packet->duration = 1;
        }
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the loop can use
        // it again.
        Check(av_interleaved_write_frame(output, packet.get()), "av_interleaved_write_frame");
    }
}

void WriteClip(std::filesystem::path const& path, int frames, std::optional<double> rotation,
               char const* encoder) {
    ClipShape shape;
    shape.encoder = encoder;
    WriteClipOfShape(path, frames, rotation, shape);
}

void WriteClipWithPCMAudio(std::filesystem::path const& path, int frames) {
    ClipShape shape;
    shape.pcmAudio = true;
    WriteClipOfShape(path, frames, std::nullopt, shape);
}

void WriteHEVCClip(std::filesystem::path const& path, int frames, int width, int height) {
    ClipShape shape;
    shape.width = width;
    shape.height = height;
    shape.encoder = "libx265";
    // 4:2:0 stores chroma at half the width and height and so needs even sides; 4:4:4 has no such
    // limit. A 65x32 clip gets YUV444P, a 64x32 clip YUV420P.
    shape.pixelFormat = width % 2 != 0 || height % 2 != 0 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    WriteClipOfShape(path, frames, std::nullopt, shape);
}

bool WriteGeneratedHEVCClip(std::filesystem::path const& path, std::string const& source, double seconds,
                            std::string const& options) {
    // The command runs through the shell and needs ffmpeg on the PATH. Source and path stand in
    // single quotes and must not contain one; options is left unquoted, so that it splits into
    // separate arguments. The result is false when ffmpeg is absent or fails.
    std::string const command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -t " +
                                std::to_string(seconds) + " -c:v libx265 " + options +
                                " -x265-params log-level=error -tag:v hvc1 '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

void WriteTaggedHEVCClip(std::filesystem::path const& path, int frames, Tags const& movieTags,
                         Tags const& streamTags) {
    ClipShape shape;
    shape.encoder = "libx265";
    shape.movieTags = movieTags;
    shape.streamTags = streamTags;
    WriteClipOfShape(path, frames, std::nullopt, shape);
}

Tags ReadMovieTags(std::filesystem::path const& path) {
    // The temporary input lives until the end of this statement, so the tags are copied before it
    // closes.
    return TagsOf(OpenInput(path)->metadata);
}

Tags ReadStreamTags(std::filesystem::path const& path, AVMediaType type) {
    InputContextPointer const input = OpenInput(path);
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        // The first stream of the type answers. No such stream and a stream without tags both give
        // an empty result.
        if (input->streams[index]->codecpar->codec_type == type) {
            return TagsOf(input->streams[index]->metadata);
        }
    }
    return {};
}

std::vector<StreamInfo> ProbeStreams(std::filesystem::path const& path) {
    InputContextPointer input = OpenInput(path);
    std::vector<StreamInfo> streams;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        AVStream const* stream = input->streams[index];
        AVCodecParameters const* parameters = stream->codecpar;
        StreamInfo info;
        info.type = parameters->codec_type;
        info.codec = avcodec_get_name(parameters->codec_id);
        info.width = parameters->width;
        info.height = parameters->height;
        // For sound the same field holds a sample format, so it is read as a pixel format only for
        // video.
        if (info.type == AVMEDIA_TYPE_VIDEO) {
            char const* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
            info.pixelFormat = name ? name : "";
        }
        // A stream's duration counts ticks of its time base, the container's counts microseconds:
        // 80000 of those are 0.08 s. The container's value stands in when the stream has none.
        info.duration = stream->duration != AV_NOPTS_VALUE ? stream->duration * av_q2d(stream->time_base)
                                                           : input->duration / double(AV_TIME_BASE);
        // This is the number the container states, not a count of decoded frames; it is 0 when the
        // container does not say.
        info.frames = stream->nb_frames;
        info.rotation = RotationOf(stream);
        streams.push_back(info);
    }
    return streams;
}

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged,
// so do not pass a temporary. Null means there is no such stream.
StreamInfo const* FindStream(std::vector<StreamInfo> const& streams, AVMediaType type) {
    for (StreamInfo const& stream : streams) {
        if (stream.type == type) {
            return &stream;
        }
    }
    return nullptr;
}

std::int64_t VideoFrameCount(std::filesystem::path const& path) {
    std::vector<StreamInfo> const streams = ProbeStreams(path);
    StreamInfo const* video = FindStream(streams, AVMEDIA_TYPE_VIDEO);
    // -1 means no video stream, which differs from a stream whose frame count is 0.
    return video ? video->frames : -1;
}

// The picture comes back as it is coded; a rotation stored in the file is not applied to it.
GrayImage DecodeFirstFrame(std::filesystem::path const& path) {
    InputContextPointer input = OpenInput(path);
    AVCodec const* codec = nullptr;
    int const index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    Check(index, "av_find_best_stream");
    CodecContextPointer decoder(Checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    Check(avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar),
          "avcodec_parameters_to_context");
    Check(avcodec_open2(decoder.get(), codec, nullptr), "avcodec_open2");
    PacketPointer packet(Checked(av_packet_alloc(), "av_packet_alloc"));
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    bool draining = false;
    while (true) {
        // Asking for a frame before reading more is what lets the loop feed the decoder as many
        // packets as it needs for the first picture.
        if (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            return ToGray(frame.get(), frame->width, frame->height);
        }
        // Once the decoder has been told that the input ended, a further miss means that no
        // picture will come. Throwing here keeps the loop from running forever.
        Check(draining ? AVERROR_EOF : 0, "decoding the first frame");
        if (av_read_frame(input.get(), packet.get()) < 0) {
            draining = true;
            Check(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet");
        } else if (packet->stream_index == index) {
            Check(avcodec_send_packet(decoder.get(), packet.get()), "avcodec_send_packet");
        }
        // Runs for packets of other streams too, since each read fills the same packet and its old
        // data must be released first.
        av_packet_unref(packet.get());
    }
}

GrayImage Resized(GrayImage const& image, int width, int height) {
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = image.width;
    frame->height = image.height;
    // The frame only borrows the samples: it has no buffer reference, so freeing it leaves them
    // alone. The scaler just reads them, which is why the cast does no harm.
    frame->data[0] = const_cast<std::uint8_t*>(image.samples.data());
    frame->linesize[0] = image.width;
    return ToGray(frame.get(), width, height);
}

GrayImage RotatedClockwise(GrayImage const& image) {
    // Width and height change places. The sample at (x, y) moves to row x, column height - 1 - y:
    // in a 64x32 image the top left one goes to column 31 of row 0, the top right corner.
    GrayImage rotated{image.height, image.width, std::vector<std::uint8_t>(image.samples.size())};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The left column becomes the top row.
            rotated.samples[std::size_t(x) * rotated.width + (image.height - 1 - y)] =
                image.samples[std::size_t(y) * image.width + x];
        }
    }
    return rotated;
}

double MeanAbsoluteDifference(GrayImage const& a, GrayImage const& b) {
    if (a.width != b.width || a.height != b.height) {
        throw std::runtime_error("images of different sizes");
    }
    double sum = 0;
    for (std::size_t index = 0; index < a.samples.size(); ++index) {
        // The subtraction is done in int, so a darker sample minus a brighter one does not wrap.
        // For the 64x32 pattern against its half turn, half the samples differ by 190, and the
        // mean is 95.
        sum += std::abs(int(a.samples[index]) - int(b.samples[index]));
    }
    return sum / double(a.samples.size());
}

Quadrant BrightestQuadrant(GrayImage const& image) {
    double sums[4] = {0, 0, 0, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Quarters count row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
            // The values of Quadrant must keep this order for the cast below. With an odd side,
            // the middle row or column belongs to the lower or right part.
            int const quadrant = (y >= image.height / 2 ? 2 : 0) + (x >= image.width / 2 ? 1 : 0);
            sums[quadrant] += image.samples[std::size_t(y) * image.width + x];
        }
    }
    int brightest = 0;
    for (int quadrant = 1; quadrant < 4; ++quadrant) {
        // A strict comparison lets the lower number win a tie, so an even grey image answers 0.
        if (sums[quadrant] > sums[brightest]) {
            brightest = quadrant;
        }
    }
    return static_cast<Quadrant>(brightest);
}

ScratchFolder::ScratchFolder() {
    // A random number in the name keeps test processes that run side by side out of each other's
    // folders.
    std::random_device random;
    folder = std::filesystem::temp_directory_path() / ("transcode-tests-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code does not throw for a file it cannot remove, which matters in
    // a destructor; the folder then stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace MediaFixtures
