/*
 * Computes reference RGB values from YUV frames in floating point and measures how far converted
 * pixels stray from them. ReferenceRGB handles one pixel: it finds the chroma position for the
 * frame's siting, interpolates both chroma planes there, then undoes the range and the matrix.
 * AgreementSum calls it for each pixel of the rows it is given and adds up the errors, which
 * Result turns into bias, largest error and PSNR.
 */
#include "ColourReference.hpp"

extern "C" {
#include <libavutil/csp.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace ColourReference {

namespace {

double SampleAt(AVFrame const& frame, int plane, int x, int y) {
    // The line size counts bytes, so the row is found before the cast to 16-bit samples.
    std::uint8_t const* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return layout->comp[0].depth == 8 ? row[x] : reinterpret_cast<std::uint16_t const*>(row)[x];
}

double Interpolate(AVFrame const& frame, int plane, double u, double v, int columns, int rows) {
    auto const at = [&](int x, int y) {
        // Clamping repeats the edge samples for positions outside the plane.
        return SampleAt(frame, plane, std::clamp(x, 0, columns - 1), std::clamp(y, 0, rows - 1));
    };
    // Floor, not truncation, keeps the weights within 0 to 1 for negative positions: u = -0.25
    // gives x0 = -1 and fx = 0.75.
    int const x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    double const fx = u - x0, fy = v - y0;
    double const top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    double const bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Where chroma sits in its block, in luma samples from the block's first one.
void Siting(AVChromaLocation location, double& across, double& down) {
    // Any location not listed, including an unspecified one, counts as left: 0 across and 0.5
    // down.
    across =
        location == AVCHROMA_LOC_CENTER || location == AVCHROMA_LOC_TOP || location == AVCHROMA_LOC_BOTTOM
            ? 0.5
            : 0.0;
    down = location == AVCHROMA_LOC_TOPLEFT || location == AVCHROMA_LOC_TOP         ? 0.0
           : location == AVCHROMA_LOC_BOTTOMLEFT || location == AVCHROMA_LOC_BOTTOM ? 1.0
                                                                                    : 0.5;
}

} // namespace

std::array<double, 3> ReferenceRGB(AVFrame const& frame, int x, int y) {
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    int const depth = layout->comp[0].depth, shiftX = layout->log2_chroma_w, shiftY = layout->log2_chroma_h;
    double const scale = 1 << (depth - 8), largest = (1 << depth) - 1;
    // Negating around the shift rounds up, so a width of 33 has 17 chroma columns.
    int const columns = -((-frame.width) >> shiftX), rows = -((-frame.height) >> shiftY);
    double across = 0, down = 0;
    Siting(frame.chroma_location, across, down);
    // Luma column 5 falls at 2.5 for left-sited chroma and at 2.25 for centred chroma.
    double const u = shiftX ? (x - across) / 2 : x;
    double const v = shiftY ? (y - down) / 2 : y;
    double luma = SampleAt(frame, 0, x, y);
    double cb = Interpolate(frame, 1, u, v, columns, rows), cr = Interpolate(frame, 2, u, v, columns, rows);
    if (frame.color_range == AVCOL_RANGE_JPEG) {
        luma /= largest;
        cb = (cb - 128 * scale) / largest;
        cr = (cr - 128 * scale) / largest;
    } else {
        luma = (luma - 16 * scale) / (219 * scale);
        cb = (cb - 128 * scale) / (224 * scale);
        cr = (cr - 128 * scale) / (224 * scale);
    }
    AVLumaCoefficients const* weights = av_csp_luma_coeffs_from_avcsp(frame.colorspace);
    // Frames whose matrix has no known coefficients are read as SMPTE 170M.
    if (!weights) {
        weights = av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_SMPTE170M);
    }
    double const kr = av_q2d(weights->cr), kb = av_q2d(weights->cb), kg = 1 - kr - kb;
    double const r = luma + 2 * (1 - kr) * cr, b = luma + 2 * (1 - kb) * cb;
    // Green is what remains of luma once the weighted red and blue are taken out.
    double const g = (luma - kr * r - kb * b) / kg;
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

void AgreementSum::AddRow(std::uint8_t const* pixels, int row, int width, int channels, bool wide) {
    for (int x = 0; x < width; ++x) {
        std::array<double, 3> const expected = ReferenceRGB(source, x, row);
        for (int channel = 0; channel < 3; ++channel) {
            std::uint8_t const* at = pixels + (x * channels + channel) * (wide ? 2 : 1);
            // Wide samples are read high byte first. Stepping by channels skips a fourth one, such
            // as alpha.
            double const value = wide ? (at[0] << 8 | at[1]) : at[0];
            double const error = value - expected[channel] * top;
            // Signed errors show a bias, as opposite ones cancel; the squares do not.
            sums[channel] += error;
            squares += error * error;
            largest = std::max(largest, std::abs(error));
        }
    }
    count += width;
}

Agreement AgreementSum::Result() const {
    Agreement agreement;
    for (int channel = 0; channel < 3; ++channel) {
        agreement.bias[channel] = count > 0 ? sums[channel] / count : 0;
    }
    agreement.largest = largest;
    // The count is of pixels, while the squares cover three channels.
    double const meanSquare = count > 0 ? squares / (3 * count) : 0;
    // 99 stands for a perfect match, or for no rows at all, where the logarithm would divide by
    // zero. With top at 255, a mean square of 1 gives about 48.1 dB.
    agreement.psnr = meanSquare > 0 ? 10 * std::log10(top * top / meanSquare) : 99;
    return agreement;
}

} // namespace ColourReference
