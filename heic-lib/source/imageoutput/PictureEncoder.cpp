#include "imageoutput/PictureEncoder.hpp"

#include "common/FreeCoreLoop.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "ffmpeg/JpegQuality.hpp"
#include "imageoutput/AlphaComposition.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/JpegRestartBands.hpp"
#include "imageoutput/PngBandWriter.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

PacketPointer Fail(char const* message, int level, char const** error) {
    av_log(nullptr, level, "%s", message);
    if (error != nullptr) {
        *error = message;
    }
    return nullptr;
}

// swscale, like JPEG readers, takes an unnamed matrix to be BT.601.
bool IsBT601(AVColorSpace matrix) {
    return matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M;
}

// What the caller asks of the encoder, whatever the size it codes.
struct Coding {
    int quality, compressionLevel, pixelFormat;
};

void Configure(AVCodecContext* context, AVCodec const* encoder, Coding const& coding, int width, int height) {
    context->time_base = AVRational{1, 600};
    context->pix_fmt = coding.pixelFormat >= 0        ? static_cast<AVPixelFormat>(coding.pixelFormat)
                       : encoder->pix_fmts != nullptr ? encoder->pix_fmts[0]
                                                      : AV_PIX_FMT_YUV420P;
    context->width = width;
    context->height = height;
    context->thread_count = 1;
    if (coding.compressionLevel >= 0) {
        context->compression_level = coding.compressionLevel;
    }
    // mjpeg's optimal Huffman tables keep a code of every coefficient of the picture (four bytes each) until
    // the picture ends, beside the picture and the encoder's copy of it. The standard tables write the codes
    // as they come; the file gets tables of its own afterwards (JpegHuffmanTables.hpp).
    if (encoder->id == AV_CODEC_ID_MJPEG) {
        av_opt_set(context->priv_data, "huffman", "default", 0);
        if (coding.quality >= 0) {
            UseJpegQuality(*context, coding.quality);
        }
    }
    // The full-range "yuvj" layouts are JPEG's: JFIF readers take the samples as full-range BT.601.
    if (IsFullRange(context->pix_fmt, AVCOL_RANGE_UNSPECIFIED)) {
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_BT470BG;
    }
}

// The picture can go to the encoder as it is: the encoder takes 4:2:0 at this size, and the samples
// already have the range and matrix the context stores (a context that names none takes them as they are).
bool FitsContext(AVFrame const* frame, AVCodecContext const* context, AVCodec const* encoder) {
    if (!EncoderTakes(encoder, AV_PIX_FMT_YUV420P) || frame->width != context->width ||
        frame->height != context->height) {
        return false;
    }
    if (context->color_range == AVCOL_RANGE_UNSPECIFIED) {
        return true;
    }
    bool const sameRange = IsFullRange(static_cast<AVPixelFormat>(frame->format), frame->color_range) ==
                           IsFullRange(context->pix_fmt, context->color_range);
    return sameRange && IsBT601(frame->colorspace) == IsBT601(context->colorspace);
}

// Gives converted the properties of the frame it replaces but keeps the range and matrix of its own samples.
bool TakeProperties(AVFrame* converted, AVFrame const* frame) {
    AVColorRange const range = converted->color_range;
    AVColorSpace const matrix = converted->colorspace;
    if (av_frame_copy_props(converted, frame) < 0) {
        return false;
    }
    converted->color_range = range;
    converted->colorspace = matrix;
    return true;
}

// The picture in the context's size and pixel format, with the properties of the picture it replaces but
// the range and matrix of its own samples; null when the conversion fails.
FramePointer ConvertForEncoder(AVFrame const* frame, AVCodecContext const* context) {
    FramePointer converted = ConvertFrame(frame, context, context->pix_fmt);
    if (!converted || !TakeProperties(converted.get(), frame)) {
        return nullptr;
    }
    return converted;
}

// A picture with alpha goes through RGBA at the output size, where premultiplied colour is divided by its
// alpha and the picture is laid over white.
FramePointer ConvertWithAlpha(AVFrame const* frame, AVCodecContext const* context, bool premultiplied) {
    FramePointer rgba = ConvertFrame(frame, context->width, context->height, AV_PIX_FMT_RGBA,
                                     AVCOL_RANGE_JPEG, AVCOL_SPC_RGB);
    if (!rgba || !TakeProperties(rgba.get(), frame)) {
        return nullptr;
    }
    if (premultiplied) {
        Unpremultiply(*rgba);
    }
    ComposeOverWhite(*rgba);
    return ConvertForEncoder(rgba.get(), context);
}

PacketPointer ReceivePacket(AVCodecContext* context, char const** error) {
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        static constexpr char message[] = "Failed to allocate packet\n";
        if (error != nullptr) {
            *error = message;
        }
        return nullptr;
    }
    int result;
    do {
        result = avcodec_receive_packet(context, packet.get());
        if (result == AVERROR(EAGAIN)) {
            av_log(nullptr, AV_LOG_ERROR, "Failed to receive packet from encoder\n");
            result = avcodec_send_frame(context, nullptr);
        } else if (result == AVERROR_EOF) {
            break;
        } else if (packet->size > 0) {
            return packet;
        } else {
            av_packet_unref(packet.get());
        }
    } while (result >= 0);
    return nullptr;
}

// PNG pictures are written by the band writer, here into memory.
PacketPointer EncodePng(AVFrame const& picture, AlphaSamples alpha, bool premultiplied,
                        PngLayout const& layout, char const** error) {
    std::vector<std::uint8_t> bytes;
    auto const append = [&bytes](std::span<std::uint8_t const> written) {
        bytes.insert(bytes.end(), written.begin(), written.end());
        return true;
    };
    try {
        WritePngInBands(picture, alpha, premultiplied, layout, {}, append);
    } catch (std::runtime_error const&) {
        return Fail("Failed to send frame to encoder\n", AV_LOG_ERROR, error);
    }
    PacketPointer packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return Fail("Failed to allocate packet\n", AV_LOG_ERROR, error);
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

// The picture's rows of 16-pixel blocks (4:2:0 MCUs) in bands of at least this many: a smaller band costs
// more in its encoder's set-up than its thread saves.
constexpr int smallestBandRows = 4;
constexpr int mcuHeight = 16;
constexpr int mcuWidth = 16;
// Bands per thread, so that a thread that ends early takes another instead of waiting for the slowest.
constexpr std::size_t bandsPerThread = 4;

std::size_t BandsWanted(int height) {
    return static_cast<std::size_t>(std::max(1, (height + mcuHeight - 1) / mcuHeight / smallestBandRows));
}

// Rows top .. top + height - 1 of the picture as a frame of its own over the same pixels.
FramePointer BandOf(AVFrame const& picture, int top, int height) {
    FramePointer band(av_frame_alloc());
    if (!band || av_frame_ref(band.get(), &picture) < 0) {
        return nullptr;
    }
    band->height = height;
    band->data[0] += static_cast<std::ptrdiff_t>(top) * band->linesize[0];
    for (int plane = 1; plane < 3; ++plane) {
        band->data[plane] += static_cast<std::ptrdiff_t>(top / 2) * band->linesize[plane];
    }
    return band;
}

// One band coded as a JPEG of its own, with the same encoder settings, and so the same quantization tables,
// as the whole picture.
std::vector<std::uint8_t> EncodeBand(AVFrame const& picture, int top, int height, AVCodec const* encoder,
                                     Coding const& coding, char const*& error) {
    CodecContextPointer context(avcodec_alloc_context3(encoder));
    FramePointer band = BandOf(picture, top, height);
    if (!context || !band) {
        error = "Could not allocate video frame\n";
        return {};
    }
    Configure(context.get(), encoder, coding, picture.width, height);
    MarkJpegQuality(*band, *context);
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) {
        error = "Failed to open encoder\n";
        return {};
    }
    if (avcodec_send_frame(context.get(), band.get()) < 0) {
        error = "Failed to send frame to encoder\n";
        return {};
    }
    PacketPointer const packet = ReceivePacket(context.get(), &error);
    return packet ? std::vector<std::uint8_t>(packet->data, packet->data + packet->size)
                  : std::vector<std::uint8_t>{};
}

// The bands of the picture coded on the free cores and joined at restart markers: every block is coded as
// in the whole picture, and only the DC predictions start anew at each band.
PacketPointer EncodeInBands(AVFrame const& picture, AVCodec const* encoder, Coding const& coding,
                            FreeCoreLoop const& cores, char const** error) {
    int const blockRows = (picture.height + mcuHeight - 1) / mcuHeight;
    int const bands =
        static_cast<int>(std::min(bandsPerThread * cores.GetThreads(), BandsWanted(picture.height)));
    int const bandHeight = (blockRows + bands - 1) / bands * mcuHeight;
    JpegRestartBands coded;
    coded.bands.resize(static_cast<std::size_t>((picture.height + bandHeight - 1) / bandHeight));
    coded.mcusPerBand =
        static_cast<std::uint32_t>(bandHeight / mcuHeight * ((picture.width + mcuWidth - 1) / mcuWidth));
    coded.height = static_cast<std::uint16_t>(picture.height);
    std::vector<char const*> failures(coded.bands.size(), nullptr);
    cores.Run(coded.bands.size(), [&](std::size_t index) {
        int const top = static_cast<int>(index) * bandHeight;
        coded.bands[index] = EncodeBand(picture, top, std::min(bandHeight, picture.height - top), encoder,
                                        coding, failures[index]);
    });
    for (std::size_t index = 0; index < coded.bands.size(); ++index) {
        if (failures[index] != nullptr || coded.bands[index].empty()) {
            return failures[index] != nullptr ? Fail(failures[index], AV_LOG_ERROR, error) : nullptr;
        }
    }
    // Bands that cannot be joined leave the picture to be coded whole.
    std::optional<std::vector<std::uint8_t>> const joined = JoinAtRestartMarkers(coded);
    if (!joined) {
        return nullptr;
    }
    PacketPointer packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(joined->size())) < 0) {
        return Fail("Failed to allocate packet\n", AV_LOG_ERROR, error);
    }
    std::copy(joined->begin(), joined->end(), packet->data);
    return packet;
}

// The caller keeps its planes; the frame's references to them free nothing and let nobody write.
void KeepPlane(void*, std::uint8_t*) {}

} // namespace

FramePointer WrapPlanes(AVPixelFormat format, int width, int height, std::uint8_t const* const planes[4],
                        int const strides[4], AVColorRange range, AVColorSpace matrix) {
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(format);
    FramePointer frame = DescribedFrame(format, width, height, range, matrix);
    if (!frame || !layout) {
        return nullptr;
    }
    int const chromaRows = -((-height) >> layout->log2_chroma_h);
    int const rows[4] = {height, chromaRows, chromaRows, height};
    for (int plane = 0; plane < 4 && planes[plane]; ++plane) {
        auto* const data = const_cast<std::uint8_t*>(planes[plane]);
        std::size_t const size =
            static_cast<std::size_t>(strides[plane]) * static_cast<std::size_t>(rows[plane]);
        frame->buf[plane] = av_buffer_create(data, size, KeepPlane, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[plane]) {
            return nullptr;
        }
        frame->data[plane] = data;
        frame->linesize[plane] = strides[plane];
    }
    frame->pts = 0;
    frame->pkt_dts = 0;
    return frame;
}

FramePointer WrapPicture(int width, int height, std::uint8_t const* const planes[4], int const strides[4],
                         AVColorRange range, AVColorSpace matrix) {
    return WrapPlanes(planes[3] ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P, width, height, planes, strides,
                      range, matrix);
}

PacketPointer EncodePicture(std::string const& encoderName, int quality, int width, int height,
                            std::uint8_t const* planeY, std::uint8_t const* planeU,
                            std::uint8_t const* planeV, int lumaStride, int chromaStride,
                            int compressionLevel, int pixelFormat, int outputWidth, int outputHeight,
                            AVColorRange range, AVColorSpace matrix, char const** error,
                            AlphaPlane const* alpha) {
    std::uint8_t const* const planes[4] = {planeY, planeU, planeV, alpha ? alpha->plane : nullptr};
    int const strides[4] = {lumaStride, chromaStride, chromaStride, alpha ? alpha->stride : 0};
    if (encoderName == pngEncoderName) {
        auto const stored = static_cast<AVPixelFormat>(pixelFormat);
        if (!PngStores(stored)) {
            return Fail("Failed to open encoder\n", AV_LOG_ERROR, error);
        }
        FramePointer const picture = WrapPicture(width, height, planes, strides, range, matrix);
        if (!picture) {
            return Fail("Could not allocate video frame\n", AV_LOG_ERROR, error);
        }
        PngLayout const layout{stored, compressionLevel, outputWidth != 0 ? outputWidth : width,
                               outputHeight != 0 ? outputHeight : height};
        AlphaSamples const samples{alpha ? alpha->plane : nullptr, alpha ? alpha->stride : 0};
        return EncodePng(*picture, samples, alpha && alpha->premultiplied, layout, error);
    }
    AVCodec const* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (encoder == nullptr) {
        return Fail("Necessary encoder not found\n", AV_LOG_FATAL, error);
    }
    CodecContextPointer context(avcodec_alloc_context3(encoder));
    if (!context) {
        return Fail("Failed to allocate the encoder context\n", AV_LOG_FATAL, error);
    }
    Coding const coding{quality, compressionLevel, pixelFormat};
    Configure(context.get(), encoder, coding, outputWidth != 0 ? outputWidth : width,
              outputHeight != 0 ? outputHeight : height);
    FramePointer const picture = WrapPicture(width, height, planes, strides, range, matrix);
    if (!picture) {
        return Fail("Could not allocate video frame\n", AV_LOG_ERROR, error);
    }
    // A JPEG of the picture as it is goes in bands to the cores nobody holds: its quality fixes the tables
    // every band is quantized with, whatever the band holds, so the bands join into the whole picture.
    if (!alpha && encoder->id == AV_CODEC_ID_MJPEG && coding.quality >= 0 &&
        FitsContext(picture.get(), context.get(), encoder)) {
        FreeCoreLoop const cores(std::min(BandsWanted(height), jpegBandThreads));
        char const* bandFailure = nullptr;
        PacketPointer banded =
            cores.GetThreads() > 1 ? EncodeInBands(*picture, encoder, coding, cores, &bandFailure) : nullptr;
        if (banded || bandFailure != nullptr) {
            if (error != nullptr && bandFailure != nullptr) {
                *error = bandFailure;
            }
            return banded;
        }
    }
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) {
        return Fail("Failed to open encoder\n", AV_LOG_ERROR, error);
    }
    // A picture that cannot be converted goes to the encoder as it is, which then refuses it or not.
    FramePointer const converted = alpha
                                       ? ConvertWithAlpha(picture.get(), context.get(), alpha->premultiplied)
                                   : FitsContext(picture.get(), context.get(), encoder)
                                       ? nullptr
                                       : ConvertForEncoder(picture.get(), context.get());
    AVFrame& sent = converted ? *converted : *picture;
    MarkJpegQuality(sent, *context);
    if (avcodec_send_frame(context.get(), &sent) < 0) {
        return Fail("Failed to send frame to encoder\n", AV_LOG_ERROR, error);
    }
    return ReceivePacket(context.get(), error);
}

} // namespace HEIC
