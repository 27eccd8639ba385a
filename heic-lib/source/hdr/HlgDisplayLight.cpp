#include "hdr/HlgDisplayLight.hpp"

#include "common/WideVectors.hpp"
#include "hdr/LightTable.hpp"

extern "C" {
#include <libavutil/csp.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace HEIC {

namespace {

// The inverse OETF is tabled on even steps of the signal, each entry the curve at the middle of its step:
// one lookup per component, where interpolating between two entries took two, and the lookups are most of
// the step's cost. Its steepest stretch, the exponential near the top, stays within 2e-4 of its light of the
// curve, the square below within 1e-5 of the peak, far below an 8-bit code. The table goes on past 1.0, to
// the overshoots that limited-range Y'CbCr holds (a colour beyond the peak, 16 times its light at 1.5).
constexpr int stepsPerSignal = 16384;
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
    // Black stays black.
    for (int step = 1; step < sceneSteps; ++step) {
        table[std::size_t(step)] = float(ExactSceneLight((step + 0.5) / stepsPerSignal));
    }
    // The largest signal's alone.
    table[sceneSteps] = float(ExactSceneLight(largestSignal));
    return table;
}

// The signal clamped to 0 to largestSignal. The clamping is on the step, not on the signal: a clamped float
// index keeps the compiler from running the lookups several pixels at a time. The signal zscale gives of
// 10-bit Y'CbCr stays within a few units, far from where the conversion to int overflows.
float SceneLightOf(float const* __restrict table, float signal) {
    return table[std::min(std::max(int(signal * float(stepsPerSignal)), 0), sceneSteps)];
}

// The scene light in place, and the index of its OOTF gain from the scene luminance's weights. The two
// tables' lookups in one loop would keep the compiler from running it several pixels at a time; so would
// the table being a member's.
HEIC_WIDE_VECTORS void SceneRow(float const* __restrict scene, std::array<float, 3> const& weights,
                                float* __restrict red, float* __restrict green, float* __restrict blue,
                                std::int32_t* __restrict gainIndex, int width) {
    float const kr = weights[0], kg = weights[1], kb = weights[2];
    for (int x = 0; x < width; ++x) {
        float const r = SceneLightOf(scene, red[x]);
        float const g = SceneLightOf(scene, green[x]);
        float const b = SceneLightOf(scene, blue[x]);
        red[x] = r;
        green[x] = g;
        blue[x] = b;
        gainIndex[x] = LightTable::IndexOf(kr * r + kg * g + kb * b);
    }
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
    // The scene luminance of the source's primaries (its row of their XYZ) over the gain's domain, and
    // their conversion to BT.709.
    std::array<float, 3> gainWeights{};
    std::array<float, 9> toBt709{};

    explicit IMPL(double gamma)
        : gain([gamma](double scaled) {
              return scaled > 0.0 ? std::pow(scaled / gainDomainScale, gamma - 1.0) : 0.0;
          }) {}

    void DisplayRow(float* red, float* green, float* blue, std::int32_t const* gainIndex, int width) const;
};

// The OOTF's gain on the scene light, then the primaries converted, in place.
HEIC_WIDE_VECTORS void HlgDisplayLight::IMPL::DisplayRow(float* __restrict red, float* __restrict green,
                                                         float* __restrict blue,
                                                         std::int32_t const* __restrict gainIndex,
                                                         int width) const {
    float const* __restrict gains = gain.Entries();
    std::array<float, 9> const m = toBt709;
    for (int x = 0; x < width; ++x) {
        float const ootf = gains[gainIndex[x]];
        float const r = red[x] * ootf, g = green[x] * ootf, b = blue[x] * ootf;
        red[x] = m[0] * r + m[1] * g + m[2] * b;
        green[x] = m[3] * r + m[4] * g + m[5] * b;
        blue[x] = m[6] * r + m[7] * g + m[8] * b;
    }
}

HlgDisplayLight::HlgDisplayLight(AVColorPrimaries primaries, double peakLuminance)
    : impl(std::make_unique<IMPL>(1.2 + 0.42 * std::log10(peakLuminance / 1000.0))) {
    Matrix const source = RgbToXyz(primaries);
    Matrix const toBt709 = Product(Inverse(RgbToXyz(AVCOL_PRI_BT709)), source);
    for (std::size_t row = 0; row < 3; ++row) {
        impl->gainWeights[row] = float(source[1][row] * gainDomainScale);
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
    std::vector<std::int32_t> gainIndex(std::size_t(frame->width));
    for (int y = first; y < first + count; ++y) {
        auto const plane = [frame, y](int number) {
            return reinterpret_cast<float*>(frame->data[number] +
                                            std::ptrdiff_t(y) * frame->linesize[number]);
        };
        SceneRow(impl->sceneTable.data(), impl->gainWeights, plane(2), plane(0), plane(1), gainIndex.data(),
                 frame->width);
        impl->DisplayRow(plane(2), plane(0), plane(1), gainIndex.data(), frame->width);
    }
}

} // namespace HEIC
