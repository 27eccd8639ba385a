/*
 * Presents a decoded canvas to FFmpeg as a frame. The canvas's bit depth and chroma shifts select
 * a pixel format from a table, and its planes are then wrapped in a frame of that format with its
 * colour tags. A layout without a format or a failed wrap ends in an exception, so callers get no
 * null frame.
 */
#include "imageoutput/CanvasFrame.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "imageoutput/PictureEncoder.hpp"

#include <stdexcept>

namespace HEIC {

namespace {

// Indexed by the chroma shifts across and down: 4:4:4, 4:4:0, 4:2:2, 4:2:0.
struct DepthFormats {
    unsigned bitDepth;
    AVPixelFormat formats[2][2];
};

// AV_PIX_FMT_NONE marks a combination without a format, here 4:4:0 at 16 bits.
constexpr DepthFormats depthFormats[] = {
    {8, {{AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV440P}, {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P}}},
    {10,
     {{AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV440P10LE}, {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV420P10LE}}},
    {12,
     {{AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV440P12LE}, {AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV420P12LE}}},
    {16, {{AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_NONE}, {AV_PIX_FMT_YUV422P16LE, AV_PIX_FMT_YUV420P16LE}}},
};

} // namespace

AVPixelFormat FormatOf(SampleLayout const& layout) {
    for (DepthFormats const& depth : depthFormats) {
        // The shifts are checked before they index the table, which holds only 0 and 1. A 10-bit
        // layout with shifts 1 and 0 gives YUV422P10LE.
        if (depth.bitDepth == layout.bitDepth && layout.chromaShiftX < 2 && layout.chromaShiftY < 2 &&
            depth.formats[layout.chromaShiftX][layout.chromaShiftY] != AV_PIX_FMT_NONE) {
            return depth.formats[layout.chromaShiftX][layout.chromaShiftY];
        }
    }
    throw std::runtime_error("No pixel format holds the picture's samples");
}

FramePointer WrapCanvas(PictureCanvas const& canvas) {
    std::uint8_t const* const planes[4] = {canvas.planeY, canvas.planeU, canvas.planeV, nullptr};
    // Both chroma planes share one stride; the fourth plane stays empty.
    int const strides[4] = {static_cast<int>(canvas.lumaStride), static_cast<int>(canvas.chromaStride),
                            static_cast<int>(canvas.chromaStride), 0};
    FramePointer frame =
        WrapPlanes(FormatOf(canvas.layout), static_cast<int>(canvas.width), static_cast<int>(canvas.height),
                   planes, strides, ToFFmpeg(canvas.colourRange), ToFFmpeg(canvas.colourMatrix));
    if (!frame) {
        throw std::runtime_error("Could not allocate video frame");
    }
    // WrapPlanes is given no siting, so the location is set on the finished frame.
    frame->chroma_location = ChromaLocationOf(canvas.chromaSitingX, canvas.chromaSitingY);
    return frame;
}

ChromaSiting SitingOfCanvas(PictureCanvas const& canvas) {
    return {canvas.chromaSitingX, canvas.chromaSitingY};
}

} // namespace HEIC
