#include "hdr/HlgDisplayLight.hpp"

#include "common/WideVectors.hpp"
#include "hdr/LightTable.hpp"

extern "C" {
#include <libavutil/csp.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace HEIC {

namespace {

// The inverse OETF is tabled on even steps of the signal and interpolated between them: its steepest part,
// the exponential near the top, stays within a millionth of its light of the curve, and the steps near
// black, where the curve flattens to a square, are far below an 8-bit code. The table goes on past 1.0,
// to the overshoots that limited-range Y'CbCr holds (a colour beyond the peak, 16 times its light at 1.5).
constexpr int stepsPerSignal = 4096;
constexpr float largestSignal = 1.5f;
constexpr int sceneSteps = int(largestSignal * stepsPerSignal);

// The OOTF's gain is tabled over the scene luminance a sixteenth down, so that the table's domain, 0 to 1,
// holds all that the overshoots reach.
constexpr float gainDomainScale = 1.0f / 16.0f;

double ExactSceneLight(double signal) {
    constexpr double a = 0.17883277, b = 1.0 - 4.0 * a;
    double const c = 0.5 - a * std::log(4.0 * a);
    return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
}

std::vector<float> SceneTable() {
    std::vector<float> table(sceneSteps + 1);
    for (int step = 0; step <= sceneSteps; ++step) {
        table[std::size_t(step)] = float(ExactSceneLight(double(step) / stepsPerSignal));
    }
    return table;
}

// The signal clamped to 0 to largestSignal (a NaN, which fails the comparison, to black).
float SceneLightOf(float const* __restrict table, float signal) {
    float const position = (signal > 0.0f ? std::min(signal, largestSignal) : 0.0f) * float(stepsPerSignal);
    int const step = std::min(int(position), sceneSteps - 1);
    float const within = position - float(step);
    return table[step] + within * (table[step + 1] - table[step]);
}

using Matrix = std::array<std::array<double, 3>, 3>;

std::array<double, 3> XyzOf(AVCIExy const& chromaticity) {
    double const x = av_q2d(chromaticity.x), y = av_q2d(chromaticity.y);
    return {x / y, 1.0, (1.0 - x - y) / y};
}

Matrix Inverse(Matrix const& m) {
    double const determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix inverse{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The cofactor of the transposed entry, its rows and columns taken cyclically.
            int const r0 = (column + 1) % 3, r1 = (column + 2) % 3, c0 = (row + 1) % 3, c1 = (row + 2) % 3;
            inverse[row][column] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / determinant;
        }
    }
    return inverse;
}

Matrix Product(Matrix const& left, Matrix const& right) {
    Matrix product{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            for (int k = 0; k < 3; ++k) {
                product[row][column] += left[row][k] * right[k][column];
            }
        }
    }
    return product;
}

// Linear RGB in the primaries to CIE XYZ: the primaries' columns scaled so that they add up to the white.
Matrix RgbToXyz(AVColorPrimaries primaries) {
    AVColorPrimariesDesc const* description = av_csp_primaries_desc_from_id(primaries);
    if (!description) {
        description = av_csp_primaries_desc_from_id(AVCOL_PRI_BT2020);
    }
    std::array<double, 3> const columns[3] = {XyzOf(description->prim.r), XyzOf(description->prim.g),
                                              XyzOf(description->prim.b)};
    Matrix unscaled{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            unscaled[row][column] = columns[column][row];
        }
    }
    std::array<double, 3> const white = XyzOf(description->wp);
    Matrix const inverse = Inverse(unscaled);
    Matrix scaled = unscaled;
    for (int column = 0; column < 3; ++column) {
        double const scale =
            inverse[column][0] * white[0] + inverse[column][1] * white[1] + inverse[column][2] * white[2];
        for (int row = 0; row < 3; ++row) {
            scaled[row][column] *= scale;
        }
    }
    return scaled;
}

} // namespace

struct HlgDisplayLight::IMPL {
    std::vector<float> sceneTable = SceneTable();
    // The OOTF's gain, the scene luminance to the power of the system gamma less one, over a sixteenth of
    // the luminance.
    LightTable gain;
    // The scene luminance of the source's primaries (its row of their XYZ), and their conversion to BT.709.
    std::array<float, 3> luminance{};
    std::array<float, 9> toBt709{};

    explicit IMPL(double gamma)
        : gain([gamma](double scaled) {
              return scaled > 0.0 ? std::pow(scaled / gainDomainScale, gamma - 1.0) : 0.0;
          }) {}

    void LightRow(float* __restrict red, float* __restrict green, float* __restrict blue, int width) const;
};

HEIC_WIDE_VECTORS void HlgDisplayLight::IMPL::LightRow(float* __restrict red, float* __restrict green,
                                                       float* __restrict blue, int width) const {
    float const* scene = sceneTable.data();
    float const* gains = gain.Entries();
    float const kr = luminance[0] * gainDomainScale, kg = luminance[1] * gainDomainScale,
                kb = luminance[2] * gainDomainScale;
    std::array<float, 9> const m = toBt709;
    for (int x = 0; x < width; ++x) {
        float const r = SceneLightOf(scene, red[x]);
        float const g = SceneLightOf(scene, green[x]);
        float const b = SceneLightOf(scene, blue[x]);
        float const ootf = gains[LightTable::IndexOf(kr * r + kg * g + kb * b)];
        float const rd = r * ootf, gd = g * ootf, bd = b * ootf;
        red[x] = m[0] * rd + m[1] * gd + m[2] * bd;
        green[x] = m[3] * rd + m[4] * gd + m[5] * bd;
        blue[x] = m[6] * rd + m[7] * gd + m[8] * bd;
    }
}

HlgDisplayLight::HlgDisplayLight(AVColorPrimaries primaries, double peakLuminance)
    : impl(std::make_unique<IMPL>(1.2 + 0.42 * std::log10(peakLuminance / 1000.0))) {
    Matrix const source = RgbToXyz(primaries);
    Matrix const toBt709 = Product(Inverse(RgbToXyz(AVCOL_PRI_BT709)), source);
    for (std::size_t row = 0; row < 3; ++row) {
        impl->luminance[row] = float(source[1][row]);
        for (std::size_t column = 0; column < 3; ++column) {
            impl->toBt709[3 * row + column] = float(toBt709[row][column]);
        }
    }
}

HlgDisplayLight::~HlgDisplayLight() = default;

float HlgDisplayLight::SceneLight(float signal) const {
    return SceneLightOf(impl->sceneTable.data(), signal);
}

void HlgDisplayLight::Apply(AVFrame* frame) const {
    ApplyToRows(frame, 0, frame->height);
}

void HlgDisplayLight::ApplyToRows(AVFrame* frame, int first, int count) const {
    for (int y = first; y < first + count; ++y) {
        auto const plane = [frame, y](int number) {
            return reinterpret_cast<float*>(frame->data[number] +
                                            std::ptrdiff_t(y) * frame->linesize[number]);
        };
        impl->LightRow(plane(2), plane(0), plane(1), frame->width);
    }
}

} // namespace HEIC
