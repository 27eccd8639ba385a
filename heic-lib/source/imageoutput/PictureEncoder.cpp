/*
 * Turns the planes of one picture into a PNG or JPEG file held in a packet. EncodePicture checks
 * the encoder name and, for a PNG, the stored format, wraps the planes as a frame and hands it to
 * the PNG or the JPEG path. Either path gathers the whole file in a byte vector, which PacketOf
 * copies into the packet. The std::runtime_error of a writer becomes a null packet with a fixed
 * message through Fail. The frame only points to the caller's planes, so they must stay valid
 * until the call returns.
 */
#include "imageoutput/PictureEncoder.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "imageoutput/AlphaComposition.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/JpegEncoding.hpp"
#include "imageoutput/PngBandWriter.hpp"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

// The caller receives the message pointer itself, not a copy, so message must be a string that
// outlives the call, such as a literal. Returning null lets a function log, report and leave in
// one statement.
PacketPointer Fail(char const* message, int level, char const** error) {
    av_log(nullptr, level, "%s", message);
    if (error != nullptr) {
        *error = message;
    }
    return nullptr;
}

// swscale, like JPEG readers, takes an unnamed matrix to be BT.601.
bool IsBT601(AVColorSpace matrix) {
    // BT470BG and SMPTE170M are two names for the same matrix coefficients, so either passes.
    return matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_BT470BG || matrix == AVCOL_SPC_SMPTE170M;
}

// The picture holds what a JPEG stores: full-range BT.601 4:2:0 at the output size.
bool StoresAsJpeg(AVFrame const& picture, int width, int height) {
    // One mismatch is enough to send the picture through a conversion: limited-range 4:2:0 of the
    // right size is still converted.
    return picture.format == AV_PIX_FMT_YUV420P && picture.width == width && picture.height == height &&
           IsFullRange(AV_PIX_FMT_YUV420P, picture.color_range) && IsBT601(picture.colorspace);
}

// Format, range and matrix match what StoresAsJpeg tests for, so the result can go to the JPEG
// coder directly.
FramePointer ToJpegSamples(AVFrame const& picture, int width, int height) {
    return ConvertFrame(&picture, width, height, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG);
}

// A picture with alpha goes through RGBA at the output size, where premultiplied colour is divided by its
// alpha and the picture is laid over white.
FramePointer OverWhite(AVFrame const& picture, bool premultiplied, int width, int height) {
    // Scaling happens here, while the alpha is still present; the last conversion then keeps the
    // size.
    FramePointer const rgba =
        ConvertFrame(&picture, width, height, AV_PIX_FMT_RGBA, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB);
    if (!rgba) {
        return nullptr;
    }
    // The division must come before the composition, which weighs colour by alpha itself. White at
    // alpha 128 is stored premultiplied as 128: divided, it is 255 and stays white, while
    // undivided it would be weighed twice and come out near 191.
    if (premultiplied) {
        Unpremultiply(*rgba);
    }
    ComposeOverWhite(*rgba);
    return ToJpegSamples(*rgba, width, height);
}

PacketPointer PacketOf(std::vector<std::uint8_t> const& bytes, char const** error) {
    PacketPointer packet(av_packet_alloc());
    // av_new_packet also allocates the padding FFmpeg expects behind the data, which the copy
    // below leaves alone.
    if (!packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        return Fail("Failed to allocate packet\n", AV_LOG_ERROR, error);
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

// PNG pictures are written by the band writer, here into memory.
PacketPointer EncodePng(AVFrame const& picture, AlphaSamples alpha, bool premultiplied,
                        PngLayout const& layout, char const** error) {
    std::vector<std::uint8_t> bytes;
    // This sink never reports failure, so the result of WritePngInBands carries no news here and
    // is dropped; failures arrive as exceptions.
    auto const append = [&bytes](std::span<std::uint8_t const> written) {
        bytes.insert(bytes.end(), written.begin(), written.end());
        return true;
    };
    try {
        WritePngInBands(picture, alpha, premultiplied, layout, {}, append);
    } catch (std::runtime_error const&) {
        return Fail("Failed to send frame to encoder\n", AV_LOG_ERROR, error);
    }
    return PacketOf(bytes, error);
}

// JPEG pictures are coded by libjpeg (JpegEncoding.hpp) from samples of JPEG's own kind, which a picture
// of another kind, size or with alpha is converted into first. They carry no JFIF marker, so that a kept EXIF
// block is the first segment, where its readers look for it.
PacketPointer EncodeJpegPicture(AVFrame const& picture, AlphaPlane const* alpha, int quality, int width,
                                int height, char const** error) {
    // Any alpha rules out direct encoding, even when the colour samples already fit.
    bool const asItIs = !alpha && StoresAsJpeg(picture, width, height);
    FramePointer const converted = asItIs  ? nullptr
                                   : alpha ? OverWhite(picture, alpha->premultiplied, width, height)
                                           : ToJpegSamples(picture, width, height);
    // A null converted frame is an error only if a conversion was needed; past this check it means
    // that the picture itself is encoded.
    if (!asItIs && !converted) {
        return Fail("Could not allocate video frame\n", AV_LOG_ERROR, error);
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeJpeg(converted ? *converted : picture, quality, false);
    } catch (std::runtime_error const&) {
        return Fail("Failed to send frame to encoder\n", AV_LOG_ERROR, error);
    }
    return PacketOf(bytes, error);
}

// The caller keeps its planes; the frame's references to them free nothing and let nobody write.
void KeepPlane(void*, std::uint8_t*) {}

} // namespace

// The frame and every reference to it must be gone before the caller frees the planes. The
// read-only flag makes FFmpeg copy the data before writing to it, which is what makes the
// const_cast below tenable.
FramePointer WrapPlanes(AVPixelFormat format, int width, int height, std::uint8_t const* const planes[4],
                        int const strides[4], AVColorRange range, AVColorSpace matrix) {
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(format);
    FramePointer frame = DescribedFrame(format, width, height, range, matrix);
    if (!frame || !layout) {
        return nullptr;
    }
    // Negating around the shift rounds up, so that an odd height keeps its last chroma row: 5 rows
    // at shift 1 give -(-5 >> 1) = 3, where 5 >> 1 would give 2.
    int const chromaRows = -((-height) >> layout->log2_chroma_h);
    int const rows[4] = {height, chromaRows, chromaRows, height};
    for (int plane = 0; plane < 4 && planes[plane]; ++plane) {
        auto* const data = const_cast<std::uint8_t*>(planes[plane]);
        // Widening both factors first keeps the product from overflowing int. Strides must not be
        // negative, as the cast would make them huge.
        std::size_t const size =
            static_cast<std::size_t>(strides[plane]) * static_cast<std::size_t>(rows[plane]);
        frame->buf[plane] = av_buffer_create(data, size, KeepPlane, nullptr, AV_BUFFER_FLAG_READONLY);
        // Returning drops the frame with the references made so far, and KeepPlane leaves the
        // caller's memory untouched.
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

// The alpha plane alone decides the format; without it, the null in planes[3] also ends the loop
// of WrapPlanes after three planes.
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
    if (encoderName != pngEncoderName && encoderName != jpegEncoderName) {
        return Fail("Necessary encoder not found\n", AV_LOG_FATAL, error);
    }
    bool const png = encoderName == pngEncoderName;
    auto const stored = static_cast<AVPixelFormat>(pixelFormat);
    // Only a PNG uses pixelFormat and compressionLevel, and only a JPEG uses quality, so a JPEG
    // request passes with any pixelFormat.
    if (png && !PngStores(stored)) {
        return Fail("Failed to open encoder\n", AV_LOG_ERROR, error);
    }
    std::uint8_t const* const planes[4] = {planeY, planeU, planeV, alpha ? alpha->plane : nullptr};
    int const strides[4] = {lumaStride, chromaStride, chromaStride, alpha ? alpha->stride : 0};
    FramePointer const picture = WrapPicture(width, height, planes, strides, range, matrix);
    if (!picture) {
        return Fail("Could not allocate video frame\n", AV_LOG_ERROR, error);
    }
    // Each side falls back on its own and no ratio is kept: 4000 × 3000 with outputWidth 2000 and
    // outputHeight 0 becomes 2000 × 3000.
    int const targetWidth = outputWidth != 0 ? outputWidth : width;
    int const targetHeight = outputHeight != 0 ? outputHeight : height;
    if (!png) {
        return EncodeJpegPicture(*picture, alpha, quality, targetWidth, targetHeight, error);
    }
    PngLayout const layout{stored, compressionLevel, targetWidth, targetHeight};
    // The PNG writer takes the alpha as a separate argument, with a null plane standing for none.
    AlphaSamples const samples{alpha ? alpha->plane : nullptr, alpha ? alpha->stride : 0};
    return EncodePng(*picture, samples, alpha && alpha->premultiplied, layout, error);
}

} // namespace HEIC
