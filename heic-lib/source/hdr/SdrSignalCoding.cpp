#include "hdr/SdrSignalCoding.hpp"

#include "hdr/ToneMapping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace HEIC {

namespace {

// The transfer is tabled over the square root of the light, which tames its steepness near black: with
// 4096 steps the nearest entry stays within a tenth of an 8-bit code of the exact curve, and the table
// within the processor's first-level cache.
constexpr int tableSteps = 4096;

double Gamma22(double light) {
    return std::pow(light, 1.0 / 2.2);
}

double Srgb(double light) {
    return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

// BT.709's colour difference scales: 2 (1 - Kb) and 2 (1 - Kr).
constexpr float blueDifferenceScale = 1.8556f;
constexpr float redDifferenceScale = 1.5748f;

// Planes of one row's coded R'G'B'.
struct SignalRow {
    std::vector<float> red, green, blue;
    explicit SignalRow(int width) : red(width), green(width), blue(width) {}
};

void Average(std::vector<float>& into, std::vector<float> const& other) {
    for (std::size_t x = 0; x < into.size(); ++x) {
        into[x] = 0.5f * (into[x] + other[x]);
    }
}

std::uint8_t Rounded(float code) {
    return std::uint8_t(std::min(std::max(code, 0.0f), 255.0f) + 0.5f);
}

} // namespace

struct SdrSignalCoding::IMPL {
    std::vector<float> table;
    float lumaOffset = 16.0f;
    float lumaScale = 219.0f;
    float chromaScale = 224.0f;
    bool leftSited = true;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_GAMMA22;

    float Signal(float light) const;
    void CodePlane(float const* light, float* signal, std::int32_t* index, int width) const;
    void CodeRow(AVFrame const* light, int y, SignalRow& row, std::vector<std::int32_t>& index) const;
    void CodeLuma(SignalRow const& row, std::uint8_t* luma, int width) const;
    void CodeChroma(SignalRow& upper, SignalRow const& lower, std::uint8_t* cb, std::uint8_t* cr,
                    int width) const;
};

float SdrSignalCoding::IMPL::Signal(float light) const {
    // A NaN fails the comparison and counts as black.
    float const clamped = std::min(std::max(0.0f, light), 1.0f);
    return table[std::size_t(std::sqrt(clamped) * float(tableSteps) + 0.5f)];
}

// The index and the lookup in loops of their own, so that the first runs several pixels at a time.
void SdrSignalCoding::IMPL::CodePlane(float const* __restrict light, float* __restrict signal,
                                      std::int32_t* __restrict index, int width) const {
    for (int x = 0; x < width; ++x) {
        float const clamped = std::min(std::max(0.0f, light[x]), 1.0f);
        index[x] = std::int32_t(std::sqrt(clamped) * float(tableSteps) + 0.5f);
    }
    float const* entries = table.data();
    for (int x = 0; x < width; ++x) {
        signal[x] = entries[index[x]];
    }
}

void SdrSignalCoding::IMPL::CodeRow(AVFrame const* light, int y, SignalRow& row,
                                    std::vector<std::int32_t>& index) const {
    auto const plane = [light, y](int number) {
        return reinterpret_cast<float const*>(light->data[number] +
                                              std::ptrdiff_t(y) * light->linesize[number]);
    };
    CodePlane(plane(2), row.red.data(), index.data(), light->width);
    CodePlane(plane(0), row.green.data(), index.data(), light->width);
    CodePlane(plane(1), row.blue.data(), index.data(), light->width);
}

void SdrSignalCoding::IMPL::CodeLuma(SignalRow const& row, std::uint8_t* __restrict luma, int width) const {
    float const* __restrict red = row.red.data();
    float const* __restrict green = row.green.data();
    float const* __restrict blue = row.blue.data();
    for (int x = 0; x < width; ++x) {
        luma[x] = Rounded(lumaOffset + lumaScale * Bt709Luminance(red[x], green[x], blue[x]));
    }
}

// The two rows' signal is averaged into upper, then each chroma sample takes the columns around it: for
// left siting a 1-2-1 filter centred on its own column, for centred siting the two columns it sits
// between, the edge columns repeated.
void SdrSignalCoding::IMPL::CodeChroma(SignalRow& upper, SignalRow const& lower, std::uint8_t* cb,
                                       std::uint8_t* cr, int width) const {
    Average(upper.red, lower.red);
    Average(upper.green, lower.green);
    Average(upper.blue, lower.blue);
    auto const filtered = [this, width](std::vector<float> const& plane, int column) {
        int const right = std::min(column + 1, width - 1);
        if (!leftSited) {
            return 0.5f * (plane[column] + plane[right]);
        }
        int const left = std::max(column - 1, 0);
        return 0.25f * (plane[left] + 2.0f * plane[column] + plane[right]);
    };
    int const chromaWidth = (width + 1) / 2;
    for (int c = 0; c < chromaWidth; ++c) {
        float const red = filtered(upper.red, 2 * c);
        float const green = filtered(upper.green, 2 * c);
        float const blue = filtered(upper.blue, 2 * c);
        float const luminance = Bt709Luminance(red, green, blue);
        cb[c] = Rounded(128.0f + chromaScale * (blue - luminance) / blueDifferenceScale);
        cr[c] = Rounded(128.0f + chromaScale * (red - luminance) / redDifferenceScale);
    }
}

SdrSignalCoding::SdrSignalCoding(SdrCoding coding, SdrOutput output, AVChromaLocation siting)
    : impl(std::make_unique<IMPL>()) {
    impl->table.resize(tableSteps + 1);
    for (int step = 0; step <= tableSteps; ++step) {
        double const root = double(step) / tableSteps;
        impl->table[step] = float(coding == SdrCoding::Gamma22 ? Gamma22(root * root) : Srgb(root * root));
    }
    impl->transfer = coding == SdrCoding::Gamma22 ? AVCOL_TRC_GAMMA22 : AVCOL_TRC_IEC61966_2_1;
    if (output != SdrOutput::LimitedRangeYUV) {
        impl->lumaOffset = 0.0f;
        impl->lumaScale = 255.0f;
        impl->chromaScale = 255.0f;
        impl->format = AV_PIX_FMT_YUVJ420P;
        impl->range = AVCOL_RANGE_JPEG;
    }
    impl->leftSited = siting != AVCHROMA_LOC_CENTER;
}

SdrSignalCoding::~SdrSignalCoding() = default;

AVPixelFormat SdrSignalCoding::Format() const {
    return impl->format;
}

float SdrSignalCoding::Signal(float light) const {
    return impl->Signal(light);
}

int SdrSignalCoding::Code(AVFrame const* light, AVFrame* signal) const {
    signal->format = impl->format;
    signal->width = light->width;
    signal->height = light->height;
    if (int const result = av_frame_get_buffer(signal, 0); result < 0) {
        return result;
    }
    if (int const result = av_frame_copy_props(signal, light); result < 0) {
        return result;
    }
    signal->color_range = impl->range;
    signal->color_primaries = AVCOL_PRI_BT709;
    signal->color_trc = impl->transfer;
    signal->colorspace = AVCOL_SPC_BT709;
    signal->chroma_location = impl->leftSited ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_CENTER;
    int const width = light->width;
    SignalRow upper(width), lower(width);
    std::vector<std::int32_t> index(width);
    for (int y = 0; y < light->height; y += 2) {
        // The last row of an odd height pairs with itself.
        int const next = std::min(y + 1, light->height - 1);
        impl->CodeRow(light, y, upper, index);
        impl->CodeRow(light, next, lower, index);
        impl->CodeLuma(upper, signal->data[0] + std::ptrdiff_t(y) * signal->linesize[0], width);
        impl->CodeLuma(lower, signal->data[0] + std::ptrdiff_t(next) * signal->linesize[0], width);
        std::ptrdiff_t const chromaRow = y / 2;
        impl->CodeChroma(upper, lower, signal->data[1] + chromaRow * signal->linesize[1],
                         signal->data[2] + chromaRow * signal->linesize[2], width);
    }
    return 0;
}

} // namespace HEIC
