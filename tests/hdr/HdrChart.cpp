/*
 * Turns patches of known linear light into 10-bit HEVC movies or a HEIF still, and decodes files
 * back into samples or linear light, so that what a conversion did to a colour can be measured. On
 * the way in, light passes through ChartSample, which applies the transfer and the Y'CbCr matrix,
 * then FillChart paints it and a lossless x265 encoder codes it. WriteChart muxes those packets
 * and may afterwards edit the closed file to carry a Dolby Vision box, while WriteStillChart
 * builds its boxes by hand around one encoded picture. On the way out, DecodeFrames feeds both
 * DecodeVideo and DecodeRgb, and the DisplayedLight overloads undo a 2.2 display gamma. The patch
 * tables, PatchCentre and FillChart share one row-by-row patch order and have to keep it.
 */
#include "HdrChart.hpp"

#include "HEIFFixture.hpp"
#include "MediaFixtures.hpp"

#include "ffmpeg/FFmpegPointers.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace HdrChart {

namespace {

using namespace HEIC;
using MediaFixtures::Check;
using MediaFixtures::Checked;
using MediaFixtures::WritePackets;
using Triple = std::array<double, 3>;

// Luminance in cd/m2 of patch light 1.0 when coded as PQ or HLG. The SDR path doesn't use it:
// there 1.0 is simply full signal.
constexpr double referenceWhite = 203.0;

// BT.2087: linear BT.709 to linear BT.2020.
Triple ToBT2020(Triple const& c) {
    // Each row sums to 1, so greys and white keep their values and only coloured patches change.
    // Light of {1, 1, 1} stays {1, 1, 1}.
    return {0.6274 * c[0] + 0.3293 * c[1] + 0.0433 * c[2], 0.0691 * c[0] + 0.9195 * c[1] + 0.0114 * c[2],
            0.0164 * c[0] + 0.0880 * c[1] + 0.8956 * c[2]};
}

// BT.2100 PQ inverse EOTF of cd/m2.
double PQ(double luminance) {
    // These constants make 10000 cd/m2 come out as exactly 1: y is then 1, and both c1 + c2 and 1
    // + c3 are 19.6875.
    double const m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    double const c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    // The floor at zero matters because a negative base with a fractional exponent gives NaN. As
    // an example of the curve, 203 cd/m2 codes to about 0.58.
    double const y = std::pow(std::max(luminance, 0.0) / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

// BT.2100 HLG OETF of normalised scene light.
double HLG(double scene) {
    // Deriving b and c from a makes the two branches meet: at scene = 1/12 the square root gives
    // 0.5, and the logarithm gives a * log(4a) + c, which is 0.5 too.
    double const a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    return scene <= 1.0 / 12.0 ? std::sqrt(3.0 * scene) : a * std::log(12.0 * scene - b) + c;
}

// Used on two kinds of input: on linear light it gives the luminance that the HLG path needs, and
// on non-linear R'G'B' it gives the luma Y' in YCbCr10. The weights sum to 1, so a grey returns
// its own value.
double Luminance2020(Triple const& c) {
    return 0.2627 * c[0] + 0.6780 * c[1] + 0.0593 * c[2];
}

// Non-linear BT.2020 R'G'B' of display light relative to reference white: PQ directly, HLG through the
// inverse OOTF of a 1000 cd/m2 display (system gamma 1.2).
Triple Coded(Triple const& light, Transfer transfer) {
    Triple coded{};
    // SDR keeps the light's own primaries and skips the BT.2020 matrix.
    if (transfer == Transfer::SDR) {
        for (int i = 0; i < 3; ++i) {
            // Light above 1 clips here, so the 1000 cd/m2 patch gets the same SDR code as white.
            coded[i] = std::pow(std::clamp(light[i], 0.0, 1.0), 1.0 / 2.2);
        }
        return coded;
    }
    Triple const display = ToBT2020(light);
    if (transfer == Transfer::PQ) {
        for (int i = 0; i < 3; ++i) {
            coded[i] = PQ(display[i] * referenceWhite);
        }
        return coded;
    }
    // HLG works relative to the 1000 cd/m2 peak, so reference white becomes 0.203.
    Triple normalised{};
    for (int i = 0; i < 3; ++i) {
        normalised[i] = display[i] * referenceWhite / 1000.0;
    }
    double const luminance = Luminance2020(normalised);
    // The exponent is -1/6, the inverse of a system gamma of 1.2. For white, 0.203 to that power
    // is about 1.304, so the scene light is 0.265 and the HLG signal about 0.75. Black needs its
    // own case: zero to a negative power is infinite, and multiplying that by zero would give NaN.
    double const toScene = luminance > 0.0 ? std::pow(luminance, (1.0 - 1.2) / 1.2) : 0.0;
    for (int i = 0; i < 3; ++i) {
        // One factor, taken from the luminance, scales all three channels, so the ratios between
        // them survive. A separate power per channel would shift the hue.
        coded[i] = HLG(normalised[i] * toScene);
    }
    return coded;
}

// Limited-range 10-bit Y'CbCr with the BT.2020 non-constant-luminance matrix, or BT.601's for SDR.
std::array<int, 3> YCbCr10(Triple const& rgb, Transfer transfer) {
    bool const sdr = transfer == Transfer::SDR;
    double const y = sdr ? 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] : Luminance2020(rgb);
    // The divisors are twice one minus the blue or red luma weight, for example 2 * (1 - 0.0593) =
    // 1.8814. They bring both differences into -0.5 to 0.5.
    double const cb = (rgb[2] - y) / (sdr ? 1.772 : 1.8814), cr = (rgb[0] - y) / (sdr ? 1.402 : 1.4746);
    // Luma spans 64 to 940 and chroma 64 to 960, centred on 512. White in HLG, with a signal of
    // about 0.75, lands near luma 721 with both chroma samples at 512.
    return {static_cast<int>(std::lround(64 + 876 * y)), static_cast<int>(std::lround(512 + 896 * cb)),
            static_cast<int>(std::lround(512 + 896 * cr))};
}

std::vector<Patch> ChartPatches(Options const& options) {
    // This has to be a copy: both tables are shared constants, and the exposure is applied to the
    // list below.
    std::vector<Patch> patches = options.colorChecker ? ColorCheckerPatches() : Patches();
    for (Patch& patch : patches) {
        for (double& channel : patch.light) {
            // Exposure multiplies linear light before any transfer curve. At 2, white is coded as
            // 406 cd/m2 in PQ, while in SDR it still clips at full signal.
            channel *= options.exposure;
        }
    }
    return patches;
}

int ChartHeight(Options const& options) {
    return options.colorChecker ? colorCheckerHeight : height;
}

void FillChart(AVFrame* frame, Options const& options) {
    // The encoder may still hold a reference to the buffers of the frame sent before. Without this
    // call, painting the next frame could alter a picture that is waiting to be coded.
    Check(av_frame_make_writable(frame), "av_frame_make_writable");
    std::vector<Patch> const patches = ChartPatches(options);
    Transfer const transfer = options.transfer;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Patches run left to right, then down. PatchCentre inverts this formula, so the two
            // must change together.
            std::size_t const index = std::size_t(y / patchSize) * columns + std::size_t(x / patchSize);
            // Cells past the last patch are limited-range black: luma 64 with neutral chroma 512.
            std::array<int, 3> const sample = index < patches.size()
                                                  ? ChartSample(patches[index].light, transfer)
                                                  : std::array{64, 512, 512};
            // The line size counts bytes, so the row offset is added to the byte pointer before
            // the cast to 16-bit samples.
            reinterpret_cast<std::uint16_t*>(frame->data[0] + y * frame->linesize[0])[x] =
                static_cast<std::uint16_t>(sample[0]);
            // Chroma is stored at half size both ways, so each 2x2 block takes the value of its
            // top-left pixel and nothing is averaged.
            if (x % 2 == 0 && y % 2 == 0) {
                for (int plane = 1; plane < 3; ++plane) {
                    reinterpret_cast<std::uint16_t*>(frame->data[plane] +
                                                     (y / 2) * frame->linesize[plane])[x / 2] =
                        static_cast<std::uint16_t>(sample[plane]);
                }
            }
        }
    }
}

std::string X265Parameters(Options const& options) {
    // Without B-frames: x265 leaves the decoding times of a clip shorter than its B-frame delay
    // uninitialised, which the mov muxer refuses now and then.
    std::string parameters = "log-level=error:lossless=1:bframes=0";
    // The light level goes either into the bitstream here or into the container in WriteChart,
    // never into both. The second number is the frame average, the same 100 that WriteChart stores
    // as MaxFALL.
    if (options.maxContentLight > 0 && !options.contentLightInContainer) {
        parameters += ":max-cll=" + std::to_string(options.maxContentLight) + ",100";
    }
    if (options.topLeftChroma) {
        parameters += ":chromaloc=2";
    }
    return parameters;
}

// With vuiColour false the encoder is opened with its colour fields untouched, so the bitstream
// doesn't state what the samples mean. The samples are the same either way, since FillChart never
// looks at the encoder.
CodecContextPointer OpenChartEncoder(Options const& options, AVFormatContext const* output,
                                     bool vuiColour = true) {
    // Asked for by name because the x265-params option set below belongs to this encoder alone.
    AVCodec const* codec = Checked(avcodec_find_encoder_by_name("libx265"), "libx265");
    CodecContextPointer encoder(Checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    encoder->width = width;
    encoder->height = ChartHeight(options);
    encoder->pix_fmt = AV_PIX_FMT_YUV420P10LE;
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    // Formats such as mov want the parameter sets in the codec's extradata. The raw hevc format
    // doesn't ask for this, so there they stay in the stream, where WriteStillChart picks them
    // out.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!vuiColour) {
        Check(av_opt_set(encoder->priv_data, "x265-params", X265Parameters(options).c_str(), 0),
              "x265-params");
        Check(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
        return encoder;
    }
    // The colour fields and the private options have to be set before avcodec_open2, which is when
    // the encoder reads them.
    encoder->color_range = AVCOL_RANGE_MPEG;
    bool const sdr = options.transfer == Transfer::SDR;
    encoder->color_primaries = sdr ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT2020;
    encoder->colorspace = sdr ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT2020_NCL;
    encoder->color_trc = sdr                                ? AVCOL_TRC_SMPTE170M
                         : options.transfer == Transfer::PQ ? AVCOL_TRC_SMPTE2084
                                                            : AVCOL_TRC_ARIB_STD_B67;
    Check(av_opt_set(encoder->priv_data, "x265-params", X265Parameters(options).c_str(), 0), "x265-params");
    Check(avcodec_open2(encoder.get(), codec, nullptr), "avcodec_open2");
    return encoder;
}

// FFmpeg's name functions return null for values they don't know, and building a std::string from
// null is undefined.
std::string Name(char const* name) {
    return name ? name : "";
}

// Converts the picture to a layout at its own size, sample by sample.
void Convert(AVFrame const* frame, AVPixelFormat target, std::uint8_t* const planes[4],
             int const strides[4]) {
    // Source and target have the same size, and point sampling takes existing samples instead of
    // blending neighbours, so colours don't bleed across patch edges.
    ScalerPointer scaler(
        Checked(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, target, SWS_POINT, nullptr, nullptr, nullptr),
                "sws_getContext"));
    Check(sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides),
          "sws_scale");
}

Frame ToFrame(AVFrame const* decoded) {
    Frame frame;
    frame.width = decoded->width;
    frame.height = decoded->height;
    // Either the colour tag or the older J pixel format marks full range. DisplayedLight chooses
    // its scaling by this flag.
    frame.fullRange = decoded->color_range == AVCOL_RANGE_JPEG || decoded->format == AV_PIX_FMT_YUVJ420P;
    // Rounded up so that an odd width or height keeps its last chroma column or row. Readers of u
    // and v must use the same rounding for their stride.
    int const chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    frame.y.resize(std::size_t(frame.width) * frame.height);
    frame.u.resize(std::size_t(chromaWidth) * chromaHeight);
    frame.v.resize(frame.u.size());
    std::uint8_t* planes[4] = {frame.y.data(), frame.u.data(), frame.v.data(), nullptr};
    // The planes are packed without padding, which is why a sample can be found as y * width + x.
    int strides[4] = {frame.width, chromaWidth, chromaWidth, 0};
    Convert(decoded, frame.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, planes, strides);
    return frame;
}

// The tags are those of the stream's codec parameters, not of single decoded frames.
struct StreamColour {
    AVColorRange range;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorSpace matrix;
    AVChromaLocation chromaLocation;
};

// Hands every decoded picture of the file's best video stream to take, in order; the stream's colour tags
// come back.
StreamColour DecodeFrames(std::filesystem::path const& path,
                          std::function<void(AVFrame const*)> const& take) {
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), "avformat_open_input");
    InputContextPointer input(opened);
    Check(avformat_find_stream_info(opened, nullptr), "avformat_find_stream_info");
    AVCodec const* codec = nullptr;
    int const index = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // A negative index is an error code, so it must be checked before it is used to pick a stream.
    Check(index, "av_find_best_stream");
    AVCodecParameters const* parameters = opened->streams[index]->codecpar;
    CodecContextPointer decoder(Checked(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    Check(avcodec_parameters_to_context(decoder.get(), parameters), "avcodec_parameters_to_context");
    Check(avcodec_open2(decoder.get(), codec, nullptr), "avcodec_open2");
    PacketPointer packet(Checked(av_packet_alloc(), "av_packet_alloc"));
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    // Runs until the decoder wants more input or has ended; any negative result stops it. The
    // frame is unreferenced straight after take returns, so take must copy whatever it wants to
    // keep.
    auto const receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            take(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(opened, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            Check(avcodec_send_packet(decoder.get(), packet.get()), "avcodec_send_packet");
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            receive();
        }
        // Done for packets of other streams too, since av_read_frame hands over a new reference
        // each time.
        av_packet_unref(packet.get());
    }
    // A null packet starts draining. Without it, pictures the decoder still holds back for
    // reordering would be lost from the end of the clip.
    Check(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet");
    receive();
    return {parameters->color_range, parameters->color_primaries, parameters->color_trc,
            parameters->color_space, parameters->chroma_location};
}

using PipelineTests::Bytes;

// The NAL units of an Annex B stream, without their start codes.
std::vector<Bytes> NalUnits(Bytes const& stream) {
    std::vector<Bytes> units;
    // Here npos means that no start code has been seen yet, so bytes before the first one are
    // dropped.
    std::size_t start = std::string::npos;
    for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            if (start != std::string::npos) {
                std::size_t end = i;
                // A four-byte start code looks like a zero followed by the three-byte one, so that
                // zero has to be cut from the unit before it. In 00 00 01 40 00 00 00 01 42 the
                // second match is at index 5, end moves back from 5 to 4, and the units are 40 and
                // 42.
                while (end > start && stream[end - 1] == 0) {
                    --end;
                }
                units.emplace_back(stream.begin() + start, stream.begin() + end);
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start != std::string::npos) {
        units.emplace_back(stream.begin() + start, stream.end());
    }
    return units;
}

// Gives the Annex B stream of one chart picture. The muxer context supplies only the format's
// flags to OpenChartEncoder; no header is written through it, and the packets are gathered in
// memory.
Bytes EncodeStillPicture(Transfer transfer, bool vuiColour) {
    Options options;
    options.transfer = transfer;
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, nullptr, "hevc", nullptr), "avformat_alloc_output_context2");
    OutputContextPointer annexB(raw);
    CodecContextPointer encoder = OpenChartEncoder(options, raw, vuiColour);
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    frame->format = encoder->pix_fmt;
    frame->width = width;
    frame->height = height;
    Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    FillChart(frame.get(), options);
    Bytes stream;
    PacketPointer packet(Checked(av_packet_alloc(), "av_packet_alloc"));
    // The null sent second flushes the encoder, which may hold the picture back until then.
    for (AVFrame* sent : {frame.get(), static_cast<AVFrame*>(nullptr)}) {
        Check(avcodec_send_frame(encoder.get(), sent), "avcodec_send_frame");
        while (avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
            stream.insert(stream.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return stream;
}

// A file that can't be opened gives empty bytes instead of an error; the box search in
// SampleEntryPath then throws.
Bytes ReadFile(std::filesystem::path const& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// Reads big-endian, as box sizes are stored. Nothing is range-checked, so at + 4 must not pass the
// end of the bytes.
std::uint32_t ReadU32(Bytes const& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void WriteU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    Bytes const coded = PipelineTests::U32(value);
    std::copy(coded.begin(), coded.end(), bytes.begin() + std::ptrdiff_t(at));
}

// The offset of the first box of the type among the boxes from start to end.
std::size_t FindBox(Bytes const& bytes, std::size_t start, std::size_t end, std::string const& type) {
    for (std::size_t at = start; at + 8 <= end;) {
        std::uint32_t const size = ReadU32(bytes, at);
        // Sizes 0 and 1 have special meanings in this format (up to the end of the file, and a
        // 64-bit size). Neither is followed: the search stops and throws, which also prevents an
        // endless loop on a size of 0.
        if (size < 8) {
            break;
        }
        if (std::string(bytes.begin() + std::ptrdiff_t(at) + 4, bytes.begin() + std::ptrdiff_t(at) + 8) ==
            type) {
            return at;
        }
        at += size;
    }
    throw std::runtime_error("no " + type + " box in the clip");
}

// The dvcC/dvvC payload: version 1.0, the profile, level 6, an RPU and a base layer, no enhancement layer.
Bytes DolbyVisionRecord(DolbyVisionBox const& box) {
    constexpr int level = 6;
    Bytes record(24, 0);
    record[0] = 1;
    // The level has six bits split over two bytes: its top bit ends this byte and its other five
    // start the next. Profile 8 at level 6 gives 0x10 and then 0x35, whose low bits 101 say RPU
    // yes, enhancement layer no, base layer yes.
    record[2] = std::uint8_t(box.profile << 1 | level >> 5);
    record[3] = std::uint8_t((level & 0x1F) << 3 | 0b101);
    record[4] = std::uint8_t(box.compatibility << 4);
    return record;
}

// The offsets of the boxes from the movie box down to the first track's first sample entry, which is last.
std::vector<std::size_t> SampleEntryPath(Bytes const& file) {
    std::vector<std::size_t> enclosing;
    std::size_t start = 0, end = file.size();
    // Each search stays within the box found before it, so a match can't come from a neighbouring
    // box, and a level that is absent throws.
    for (std::string const type : {"moov", "trak", "mdia", "minf", "stbl", "stsd"}) {
        std::size_t const at = FindBox(file, start, end, type);
        enclosing.push_back(at);
        // The sample description's version, flags and entry count come before its entries.
        start = at + (type == "stsd" ? 16 : 8);
        end = at + ReadU32(file, at);
    }
    // After stsd, start points at the first sample entry, so the result holds six enclosing boxes
    // and then the entry itself.
    enclosing.push_back(start);
    return enclosing;
}

// Writes the box at the end of the first track's sample entry and grows every box around it. The muxer put
// the movie box after the media data, so no chunk offset moves.
void AddDolbyVisionBox(std::filesystem::path const& path, DolbyVisionBox const& box) {
    Bytes file = ReadFile(path);
    // Chunk offsets count from the start of the file. Growing a movie box that lies before the
    // media would leave them all pointing too early.
    if (FindBox(file, 0, file.size(), "moov") < FindBox(file, 0, file.size(), "mdat")) {
        throw std::runtime_error("the movie box comes before the media data");
    }
    std::vector<std::size_t> const enclosing = SampleEntryPath(file);
    std::size_t const entry = enclosing.back();
    Bytes const added = PipelineTests::MakeBox(box.type, DolbyVisionRecord(box));
    // The insertion point uses the entry's old size, so this must come before the sizes grow. The
    // offsets collected above stay valid, because each of those boxes starts before the inserted
    // bytes.
    file.insert(file.begin() + std::ptrdiff_t(entry + ReadU32(file, entry)), added.begin(), added.end());
    for (std::size_t const at : enclosing) {
        WriteU32(file, at, ReadU32(file, at) + std::uint32_t(added.size()));
    }
    if (!box.entryType.empty()) {
        // Overwrites the type the muxer wrote, in place. The name must have exactly four
        // characters, as a longer one would run into the fields that follow.
        std::copy(box.entryType.begin(), box.entryType.end(), file.begin() + std::ptrdiff_t(entry) + 4);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(file.data()), std::streamsize(file.size()));
}

} // namespace

// FillChart paints with this function, so calling it gives the exact 10-bit code a patch has in
// the chart.
std::array<int, 3> ChartSample(std::array<double, 3> const& light, Transfer transfer) {
    return YCbCr10(Coded(light, transfer), transfer);
}

std::vector<Patch> const& Patches() {
    static std::vector<Patch> const patches{
        {"grey 1%", {0.01, 0.01, 0.01}},
        {"grey 5%", {0.05, 0.05, 0.05}},
        {"grey 18%", {0.18, 0.18, 0.18}},
        {"grey 50%", {0.5, 0.5, 0.5}},
        {"white", {1, 1, 1}},
        {"red", {1, 0, 0}},
        {"green", {0, 1, 0}},
        {"blue", {0, 0, 1}},
        {"yellow", {1, 1, 0}},
        {"cyan", {0, 1, 1}},
        {"magenta", {1, 0, 1}},
        {"1000 cd/m2", {1000.0 / referenceWhite, 1000.0 / referenceWhite, 1000.0 / referenceWhite}}};
    return patches;
}

std::vector<Patch> const& ColorCheckerPatches() {
    static std::vector<Patch> const patches = [] {
        struct Colour {
            char const* name;
            int r, g, b;
        };
        static constexpr std::array<Colour, 24> colours{
            {{"dark skin", 115, 82, 68},   {"light skin", 194, 150, 130},  {"blue sky", 98, 122, 157},
             {"foliage", 87, 108, 67},     {"blue flower", 133, 128, 177}, {"bluish green", 103, 189, 170},
             {"orange", 214, 126, 44},     {"purplish blue", 80, 91, 166}, {"moderate red", 193, 90, 99},
             {"purple", 94, 60, 108},      {"yellow green", 157, 188, 64}, {"orange yellow", 224, 163, 46},
             {"blue", 56, 61, 150},        {"green", 70, 148, 73},         {"red", 175, 54, 60},
             {"yellow", 231, 199, 31},     {"magenta", 187, 86, 149},      {"cyan", 8, 133, 161},
             {"white 9.5", 243, 243, 242}, {"neutral 8", 200, 200, 200},   {"neutral 6.5", 160, 160, 160},
             {"neutral 5", 122, 122, 121}, {"neutral 3.5", 85, 85, 85},    {"black 2", 52, 52, 52}}};
        // The sRGB decoding curve (IEC 61966-2-1).
        auto const light = [](int code) {
            // Of the codes above, only the red 8 of cyan falls on the linear part, giving about
            // 0.0024. A code of 122 takes the power branch and gives about 0.195.
            double const value = code / 255.0;
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        std::vector<Patch> list;
        for (Colour const& colour : colours) {
            list.push_back({colour.name, {light(colour.r), light(colour.g), light(colour.b)}});
        }
        return list;
    }();
    return patches;
}

double Signal(double light) {
    return std::pow(std::clamp(light, 0.0, 1.0), 1.0 / 2.2);
}

std::array<double, 3> Lab(std::array<double, 3> const& light) {
    auto const [r, g, b] = light;
    // BT.709 to XYZ, relative to the D65 white.
    double const x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    // No division is needed here, since the weights sum to 1 and white's Y is 1. Light of {1, 1,
    // 1} thus gives L* 100 with a* and b* close to 0.
    double const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double const z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto const f = [](double t) {
        // The straight line near black avoids the cube root's endless slope at zero. The branches
        // meet at the threshold, where both give 6/29, and black gives 16/116 and so L* 0.
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// The middle of a cell is as far as possible from the patch edges, where compression mixes
// neighbouring colours.
std::array<int, 2> PatchCentre(std::size_t index) {
    return {static_cast<int>(index % columns) * patchSize + patchSize / 2,
            static_cast<int>(index / columns) * patchSize + patchSize / 2};
}

void WriteChart(std::filesystem::path const& path, Options const& options) {
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()),
          "avformat_alloc_output_context2");
    OutputContextPointer output(raw);
    CodecContextPointer encoder = OpenChartEncoder(options, raw, options.colourTags);
    AVStream* stream = Checked(avformat_new_stream(raw, nullptr), "avformat_new_stream");
    // Must follow the opening of the encoder, which is what fills in the extradata copied here.
    Check(avcodec_parameters_from_context(stream->codecpar, encoder.get()),
          "avcodec_parameters_from_context");
    stream->time_base = encoder->time_base;
    // Side data has to be on the stream before the header is written. The stream owns the memory
    // of the matrix.
    if (options.rotation) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            Checked(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)),
                    "side data"));
        av_display_rotation_set(matrix, -*options.rotation);
    }
    if (options.contentLightInContainer) {
        std::size_t size = 0;
        AVContentLightMetadata* light = Checked(av_content_light_metadata_alloc(&size), "content light");
        light->MaxCLL = static_cast<unsigned>(options.maxContentLight);
        light->MaxFALL = 100;
        // On success the stream takes over the allocated metadata, so it isn't freed here.
        Check(av_stream_add_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL,
                                      reinterpret_cast<std::uint8_t*>(light), size),
              "av_stream_add_side_data");
    }
    Check(avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    Check(avformat_write_header(raw, nullptr), "avformat_write_header");
    FramePointer frame(Checked(av_frame_alloc(), "av_frame_alloc"));
    frame->format = encoder->pix_fmt;
    frame->width = width;
    frame->height = ChartHeight(options);
    Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    for (int index = 0; index < options.frames; ++index) {
        FillChart(frame.get(), options);
        // Counted in the encoder's time base of 1/25 s, so 25 frames last one second.
        frame->pts = index;
        WritePackets(encoder.get(), frame.get(), raw, stream);
    }
    // A null frame flushes the encoder. It has to come before the trailer, or the last packets
    // would be missing from the file.
    WritePackets(encoder.get(), nullptr, raw, stream);
    Check(av_write_trailer(raw), "av_write_trailer");
    // Closing writes out what is still buffered, so the file is complete before AddDolbyVisionBox
    // reads it back.
    Check(avio_closep(&raw->pb), "avio_closep");
    if (options.dolbyVision) {
        AddDolbyVisionBox(path, *options.dolbyVision);
    }
}

// The first element is the type of the sample entry itself, and the types of the boxes inside it
// follow in file order. Only the first track is looked at.
std::vector<std::string> SampleEntryTypes(std::filesystem::path const& path) {
    Bytes const file = ReadFile(path);
    std::size_t const entry = SampleEntryPath(file).back();
    auto const typeAt = [&file](std::size_t at) {
        return std::string(file.begin() + std::ptrdiff_t(at) + 4, file.begin() + std::ptrdiff_t(at) + 8);
    };
    std::vector<std::string> types{typeAt(entry)};
    // The fields every visual sample entry has come before its boxes.
    constexpr std::size_t visualEntryFields = 78;
    std::size_t const end = entry + ReadU32(file, entry);
    // The child boxes start 86 bytes into the entry, after its 8-byte header and the 78 bytes of
    // fields. A size below 8 ends the walk, as it couldn't move on to a next box.
    for (std::size_t at = entry + 8 + visualEntryFields; at + 8 <= end && ReadU32(file, at) >= 8;
         at += ReadU32(file, at)) {
        types.push_back(typeAt(at));
    }
    return types;
}

// Keeps every decoded frame as 8-bit planes in memory, so it suits short clips. The colour names
// come from the stream's tags, whatever the samples look like.
Video DecodeVideo(std::filesystem::path const& path) {
    Video video;
    StreamColour const colour =
        DecodeFrames(path, [&video](AVFrame const* frame) { video.frames.push_back(ToFrame(frame)); });
    video.range = Name(av_color_range_name(colour.range));
    video.primaries = Name(av_color_primaries_name(colour.primaries));
    video.transfer = Name(av_color_transfer_name(colour.transfer));
    video.matrix = Name(av_color_space_name(colour.matrix));
    video.chromaLocation = Name(av_chroma_location_name(colour.chromaLocation));
    return video;
}

// Takes the samples as BT.709 shown on a display with gamma 2.2, whatever tags the video carries.
// The position must lie inside the frame.
std::array<double, 3> DisplayedLight(Frame const& frame, int x, int y) {
    int const chroma = (y / 2) * ((frame.width + 1) / 2) + x / 2;
    double const luma = frame.y[std::size_t(y) * frame.width + x];
    // Limited range puts black at 16 and white at 235, with chroma spread over 224 steps around
    // 128.
    double const yy = frame.fullRange ? luma / 255.0 : (luma - 16.0) / 219.0;
    double const scale = frame.fullRange ? 255.0 : 224.0;
    double const cb = (frame.u[chroma] - 128.0) / scale, cr = (frame.v[chroma] - 128.0) / scale;
    double const r = yy + 1.5748 * cr, b = yy + 1.8556 * cb;
    // Green isn't coded, so it is solved from the luma equation once red and blue are known.
    double const g = (yy - 0.2126 * r - 0.0722 * b) / 0.7152;
    std::array<double, 3> light{};
    std::array<double, 3> const coded{r, g, b};
    for (int i = 0; i < 3; ++i) {
        // Rounding to 8 bits can push a channel slightly below 0 or above 1; a negative one would
        // turn into NaN under the power.
        light[i] = std::pow(std::clamp(coded[i], 0.0, 1.0), 2.2);
    }
    return light;
}

} // namespace HdrChart

namespace HdrChart {

// Writes the first chart picture as a single-item HEIF file. The colr box states the colour in
// either case, so vuiColour only decides whether the bitstream repeats it.
void WriteStillChart(std::filesystem::path const& path, Transfer transfer, bool vuiColour) {
    using namespace PipelineTests;
    std::vector<std::pair<std::uint8_t, Bytes>> parameterSets;
    std::vector<Bytes> picture;
    for (Bytes const& unit : NalUnits(EncodeStillPicture(transfer, vuiColour))) {
        // The unit type is in bits 1 to 6 of the first byte, so 0x40 gives 32. Types 32 to 34 are
        // the VPS, SPS and PPS, which belong in the hvcC box; the rest becomes the item's data.
        std::uint8_t const type = (unit[0] >> 1) & 0x3F;
        if (type >= 32 && type <= 34) {
            parameterSets.emplace_back(type, unit);
        } else {
            picture.push_back(unit);
        }
    }
    Bytes const sample = Samples(picture);
    // H.273 code points: 16 is PQ and 18 is HLG. In the colr box below, the two 9s are the BT.2020
    // primaries and the BT.2020 non-constant-luminance matrix, and the zero flag means limited
    // range, as YCbCr10 codes it.
    std::uint16_t const code = transfer == Transfer::PQ ? 16 : 18;
    Bytes const bitDepth = MakeFullBox("pixi", 0, 0, {3, 10, 10, 10});
    Bytes const colour = MakeBox("colr", Join({{'n', 'c', 'l', 'x'}, U16(9), U16(code), U16(9), {0x00}}));
    // The item's properties are named by their position in the list, counted from 1: size, hvcC,
    // colour and bit depth. Reordering that list means changing the {1, 2, 3, 4} too. The picture
    // lies in the idat box with its extent at 0, so no file offset has to be worked out.
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "hvc1"}}),
                          MakeILOC({{1, 1, 0, {{0, static_cast<std::uint32_t>(sample.size())}}}}),
                          MakeIPRP({MakeISPE(width, height), MakeHVCC(parameterSets), colour, bitDepth},
                                   {{1, {1, 2, 3, 4}}}),
                          MakeBox("idat", sample)}));
    Bytes const file = Join({MakeFTYP("heic", {"mif1", "heic"}), meta});
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

RgbImage DecodeRgb(std::filesystem::path const& path) {
    RgbImage image;
    DecodeFrames(path, [&image](AVFrame const* frame) {
        // Only the first picture is kept; later ones are decoded and ignored.
        if (!image.samples.empty()) {
            return;
        }
        image.width = frame->width;
        image.height = frame->height;
        image.samples.resize(std::size_t(frame->width) * frame->height * 3);
        std::uint8_t* planes[4] = {image.samples.data(), nullptr, nullptr, nullptr};
        int strides[4] = {3 * image.width, 0, 0, 0};
        Convert(frame, AV_PIX_FMT_RGB24, planes, strides);
        if (AVFrameSideData const* icc = av_frame_get_side_data(frame, AV_FRAME_DATA_ICC_PROFILE)) {
            // Copied because the side data belongs to the frame, which DecodeFrames unreferences
            // as soon as this returns. Without a profile, iccProfile stays empty.
            image.iccProfile.assign(icc->data, icc->data + icc->size);
        }
    });
    return image;
}

std::array<double, 3> DisplayedLight(RgbImage const& image, int x, int y) {
    std::array<double, 3> light{};
    for (int i = 0; i < 3; ++i) {
        // Samples are interleaved with three bytes a pixel, and 8-bit values are already within 0
        // to 1 after the division, so no clamp is needed. A sample of 128 gives about 0.22.
        light[i] = std::pow(image.samples[(std::size_t(y) * image.width + x) * 3 + i] / 255.0, 2.2);
    }
    return light;
}

} // namespace HdrChart
