#include "imageoutput/JpegSamples.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"
#include "ffmpeg/PictureConversion.hpp"
#include "imageoutput/AlphaComposition.hpp"
#include "imageoutput/CanvasFrame.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

// The canvas holds what the JPEG encoder stores, but for where its chroma sits: full-range 8-bit 4:2:0 of
// the BT.601 matrix at the output size, without alpha.
bool StoresAsJpeg(PictureCanvas const& canvas, std::optional<AlphaPlane> const& alpha, int width,
                  int height) {
    bool const bt601 = canvas.colourMatrix == ColourMatrix::Unspecified ||
                       canvas.colourMatrix == ColourMatrix::BT470BG ||
                       canvas.colourMatrix == ColourMatrix::SMPTE170M;
    return !alpha && canvas.layout == SampleLayout{} && canvas.colourRange == ColourRange::Full && bt601 &&
           static_cast<int>(canvas.width) == width && static_cast<int>(canvas.height) == height;
}

// A fraction of a chroma sample in quarters, as the whole samples before it and the quarters after.
struct QuarterOffset {
    int whole;
    int quarters;
};

QuarterOffset QuartersOf(int quarters) {
    int const whole = quarters >= 0 ? quarters / 4 : -((3 - quarters) / 4);
    return {whole, quarters - 4 * whole};
}

// A chroma row resampled across, `offset` from each sample on (edges repeated), in quarters of a level. The
// row is copied between repeats of its first and last samples, so that the loop reads nothing beyond it.
void ResampleAcross(unsigned char const* row, int columns, QuarterOffset offset,
                    std::vector<unsigned char>& padded, std::vector<unsigned>& resampled) {
    padded.front() = row[0];
    std::copy_n(row, columns, padded.begin() + 1);
    std::fill(padded.begin() + 1 + columns, padded.end(), row[columns - 1]);
    auto const weight = static_cast<unsigned>(offset.quarters);
    unsigned char const* left = padded.data() + 1 + offset.whole;
    for (int x = 0; x < columns; ++x) {
        resampled[x] = (4 - weight) * left[x] + weight * left[x + 1];
    }
}

// One chroma plane resampled bilinearly to the centres of its blocks, from where the siting puts its samples
// (edges repeated), rounded to nearest. The centre of block j lies (1 - siting) / 4 chroma samples after
// sample j, so the weights are whole quarters.
void CentreChromaPlane(PictureCanvas const& canvas, unsigned char const* from, AVFrame& target, int plane) {
    int const columns = static_cast<int>((canvas.width + 1) / 2),
              rows = static_cast<int>((canvas.height + 1) / 2);
    QuarterOffset const across = QuartersOf(1 - canvas.chromaSitingX),
                        down = QuartersOf(1 - canvas.chromaSitingY);
    auto const rowAt = [&](int y) {
        return from + static_cast<std::ptrdiff_t>(std::clamp(y, 0, rows - 1)) * canvas.chromaStride;
    };
    std::vector<unsigned char> padded(static_cast<std::size_t>(columns) + 3);
    std::vector<unsigned> upper(static_cast<std::size_t>(columns)), lower(upper.size());
    auto const weight = static_cast<unsigned>(down.quarters);
    for (int y = 0; y < rows; ++y) {
        ResampleAcross(rowAt(y + down.whole), columns, across, padded, upper);
        if (weight != 0) {
            ResampleAcross(rowAt(y + down.whole + 1), columns, across, padded, lower);
        }
        std::uint8_t* line = target.data[plane] + static_cast<std::ptrdiff_t>(y) * target.linesize[plane];
        for (int x = 0; x < columns; ++x) {
            line[x] = static_cast<std::uint8_t>(((4 - weight) * upper[x] + weight * lower[x] + 8) / 16);
        }
    }
}

// The canvas with its chroma moved to the block centres, which costs a fraction of a conversion: the frame
// reads the canvas's luma where it is (the canvas outlives the samples, as WrapCanvas's frame does), and only
// its chroma planes are written.
FramePointer CentredChroma(PictureCanvas const& canvas) {
    FramePointer frame = AllocateFrame(AV_PIX_FMT_YUV420P, static_cast<int>(canvas.width),
                                       static_cast<int>(canvas.height), AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG);
    if (!frame) {
        throw std::runtime_error("Could not allocate video frame");
    }
    frame->chroma_location = AVCHROMA_LOC_CENTER;
    frame->data[0] = canvas.planeY;
    frame->linesize[0] = static_cast<int>(canvas.lumaStride);
    CentreChromaPlane(canvas, canvas.planeU, *frame, 1);
    CentreChromaPlane(canvas, canvas.planeV, *frame, 2);
    return frame;
}

// The picture composed over white, as planar RGB of the output size: alpha leaves no trace in a JPEG.
FramePointer OverWhite(AVFrame const& picture, ChromaSiting siting, AlphaPlane const& alpha, int width,
                       int height) {
    FramePointer rgb = AllocateFrame(AV_PIX_FMT_GBRP, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_RGB);
    if (!rgb) {
        throw std::runtime_error("Could not allocate video frame");
    }
    PictureConversion conversion(picture, {alpha.plane, alpha.stride}, width, height, AV_PIX_FMT_RGBA,
                                 siting);
    conversion.ConvertInBands(32, alpha.premultiplied, [&rgb](AVFrame& band, int firstRow) {
        ComposeOverWhite(band);
        // GBRP keeps green, blue and red in planes 0, 1 and 2.
        int const planeOf[3] = {2, 0, 1};
        for (int row = 0; row < band.height; ++row) {
            std::uint8_t const* pixel = band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
            for (int x = 0; x < band.width; ++x, pixel += 4) {
                for (int channel = 0; channel < 3; ++channel) {
                    int const plane = planeOf[channel];
                    rgb->data[plane][static_cast<std::ptrdiff_t>(firstRow + row) * rgb->linesize[plane] + x] =
                        pixel[channel];
                }
            }
        }
        return true;
    });
    return rgb;
}

} // namespace

FramePointer JpegSamples(PictureCanvas const& canvas, std::optional<AlphaPlane> const& alpha, int width,
                         int height) {
    if (StoresAsJpeg(canvas, alpha, width, height)) {
        bool const centred = canvas.chromaSitingX == 1 && canvas.chromaSitingY == 1;
        return centred ? WrapCanvas(canvas) : CentredChroma(canvas);
    }
    FramePointer const frame = WrapCanvas(canvas);
    // Planar RGB has no chroma to site: the siting holds for the canvas's frame alone.
    ChromaSiting const siting = SitingOfCanvas(canvas);
    FramePointer const rgb = alpha ? OverWhite(*frame, siting, *alpha, width, height) : nullptr;
    return PictureConversion(rgb ? *rgb : *frame, {}, width, height, AV_PIX_FMT_YUV420P, siting)
        .ConvertWhole();
}

} // namespace HEIC
