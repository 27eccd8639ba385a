#include "hdr/SdrSignalCoding.hpp"

#include "common/WideVectors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace HEIC {

namespace {

// The transfer is tabled over the light's float bits: its exponent and the top of its mantissa, so that
// the steps grow with the light as the curve flattens and the index takes only integer steps, which the
// compiler runs several pixels at a time (a square root would not be, for its error handling). Ten
// mantissa bits keep each entry, the curve at the middle of its step, within a tenth of an 8-bit code of
// the curve across the step; the 32 octaves below 1.0 reach light too dark for a code.
constexpr int mantissaBitsKept = 10;
constexpr int droppedBits = 23 - mantissaBitsKept;
constexpr int octaves = 32;
constexpr std::uint32_t firstIndexed = std::uint32_t(127 - octaves) << mantissaBitsKept;
constexpr std::size_t tableSize = (std::size_t(octaves) << mantissaBitsKept) + 1;

// The table's entry for light between 0 and 1 (and for a NaN, which fails the comparison, black's).
std::int32_t IndexOf(float light) {
    float const clamped = light > 0.0f ? std::min(light, 1.0f) : 0.0f;
    auto const step = std::int32_t((std::bit_cast<std::uint32_t>(clamped) >> droppedBits) - firstIndexed);
    return std::max(step, 0);
}

// The light in the middle of the entry's step.
double LightOf(std::size_t index) {
    auto const bits = std::uint32_t(((index + firstIndexed) << droppedBits) + (1u << (droppedBits - 1)));
    return double(std::bit_cast<float>(bits));
}

double Gamma22(double light) {
    return std::pow(light, 1.0 / 2.2);
}

double Srgb(double light) {
    return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

// BT.709's colour difference scales: 2 (1 - Kb) and 2 (1 - Kr).
constexpr float blueDifferenceScale = 1.8556f;
constexpr float redDifferenceScale = 1.5748f;

// Three planes of coded R'G'B'.
struct SignalPlanes {
    std::vector<float> red, green, blue;
    explicit SignalPlanes(int width) : red(width), green(width), blue(width) {}
};

// What coding a frame works in, made once per frame: the signal of the row pair, the pair averaged with
// the edge columns repeated one further on either side, and the chroma samples' R'G'B'.
struct Scratch {
    SignalPlanes upper, lower, averaged, chroma;
    std::vector<std::int32_t> index;
    explicit Scratch(int width)
        : upper(width), lower(width), averaged(width + 2), chroma((width + 1) / 2), index(width) {}
};

// Codes never fall below 0 here (the signal is 0 to 1, chroma at least half a code above 0); only full
// range chroma can pass 255.
std::uint8_t Rounded(float code) {
    return std::uint8_t(std::min(std::int32_t(code + 0.5f), 255));
}

void AverageWithEdges(std::vector<float> const& upper, std::vector<float> const& lower,
                      std::vector<float>& averaged) {
    std::size_t const width = upper.size();
    for (std::size_t x = 0; x < width; ++x) {
        averaged[x + 1] = 0.5f * (upper[x] + lower[x]);
    }
    averaged[0] = averaged[1];
    averaged[width + 1] = averaged[width];
}

// Left siting: a 1-2-1 filter centred on the chroma sample's own column.
void FilterLeftSited(std::vector<float> const& averaged, std::vector<float>& chroma) {
    float const* __restrict columns = averaged.data();
    float* __restrict samples = chroma.data();
    std::size_t const count = chroma.size();
    for (std::size_t c = 0; c < count; ++c) {
        samples[c] = 0.25f * (columns[2 * c] + 2.0f * columns[2 * c + 1] + columns[2 * c + 2]);
    }
}

// Centred siting: the two columns the chroma sample sits between.
void FilterCentred(std::vector<float> const& averaged, std::vector<float>& chroma) {
    float const* __restrict columns = averaged.data();
    float* __restrict samples = chroma.data();
    std::size_t const count = chroma.size();
    for (std::size_t c = 0; c < count; ++c) {
        samples[c] = 0.5f * (columns[2 * c + 1] + columns[2 * c + 2]);
    }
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
    void CodeRow(AVFrame const* light, int y, SignalPlanes& row, std::vector<std::int32_t>& index) const;
    void CodeLuma(SignalPlanes const& row, std::uint8_t* luma) const;
    void CodeChroma(Scratch& scratch, std::uint8_t* cb, std::uint8_t* cr) const;
};

float SdrSignalCoding::IMPL::Signal(float light) const {
    return table[std::size_t(IndexOf(light))];
}

// The index and the lookup in loops of their own, so that the first runs several pixels at a time.
HEIC_WIDE_VECTORS void SdrSignalCoding::IMPL::CodePlane(float const* __restrict light,
                                                        float* __restrict signal,
                                                        std::int32_t* __restrict index, int width) const {
    for (int x = 0; x < width; ++x) {
        index[x] = IndexOf(light[x]);
    }
    float const* entries = table.data();
    for (int x = 0; x < width; ++x) {
        signal[x] = entries[index[x]];
    }
}

void SdrSignalCoding::IMPL::CodeRow(AVFrame const* light, int y, SignalPlanes& row,
                                    std::vector<std::int32_t>& index) const {
    auto const plane = [light, y](int number) {
        return reinterpret_cast<float const*>(light->data[number] +
                                              std::ptrdiff_t(y) * light->linesize[number]);
    };
    CodePlane(plane(2), row.red.data(), index.data(), light->width);
    CodePlane(plane(0), row.green.data(), index.data(), light->width);
    CodePlane(plane(1), row.blue.data(), index.data(), light->width);
}

HEIC_WIDE_VECTORS void SdrSignalCoding::IMPL::CodeLuma(SignalPlanes const& row,
                                                       std::uint8_t* __restrict luma) const {
    float const* __restrict red = row.red.data();
    float const* __restrict green = row.green.data();
    float const* __restrict blue = row.blue.data();
    std::size_t const width = row.red.size();
    for (std::size_t x = 0; x < width; ++x) {
        luma[x] = Rounded(lumaOffset + lumaScale * Bt709Luminance(red[x], green[x], blue[x]));
    }
}

// The pair's two rows are averaged, then filtered across the columns as the siting places the chroma.
HEIC_WIDE_VECTORS void SdrSignalCoding::IMPL::CodeChroma(Scratch& scratch, std::uint8_t* __restrict cb,
                                                         std::uint8_t* __restrict cr) const {
    auto const filter = leftSited ? FilterLeftSited : FilterCentred;
    AverageWithEdges(scratch.upper.red, scratch.lower.red, scratch.averaged.red);
    filter(scratch.averaged.red, scratch.chroma.red);
    AverageWithEdges(scratch.upper.green, scratch.lower.green, scratch.averaged.green);
    filter(scratch.averaged.green, scratch.chroma.green);
    AverageWithEdges(scratch.upper.blue, scratch.lower.blue, scratch.averaged.blue);
    filter(scratch.averaged.blue, scratch.chroma.blue);
    float const* __restrict red = scratch.chroma.red.data();
    float const* __restrict green = scratch.chroma.green.data();
    float const* __restrict blue = scratch.chroma.blue.data();
    float const blueScale = chromaScale / blueDifferenceScale;
    float const redScale = chromaScale / redDifferenceScale;
    std::size_t const count = scratch.chroma.red.size();
    for (std::size_t c = 0; c < count; ++c) {
        float const luminance = Bt709Luminance(red[c], green[c], blue[c]);
        cb[c] = Rounded(128.0f + blueScale * (blue[c] - luminance));
        cr[c] = Rounded(128.0f + redScale * (red[c] - luminance));
    }
}

SdrSignalCoding::SdrSignalCoding(SdrCoding coding, SdrOutput output, AVChromaLocation siting)
    : impl(std::make_unique<IMPL>()) {
    impl->table.resize(tableSize);
    for (std::size_t index = 0; index < tableSize; ++index) {
        // The last entry is white's alone, the first everything below the darkest step.
        double const light = index == 0 ? 0.0 : index + 1 == tableSize ? 1.0 : LightOf(index);
        impl->table[index] = float(coding == SdrCoding::Gamma22 ? Gamma22(light) : Srgb(light));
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

int SdrSignalCoding::Code(ToneMapping const& mapping, AVFrame* light, AVFrame* signal) const {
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
    Scratch scratch(light->width);
    for (int y = 0; y < light->height; y += 2) {
        // The last row of an odd height pairs with itself.
        int const next = std::min(y + 1, light->height - 1);
        mapping.ApplyToRows(light, y, next - y + 1);
        impl->CodeRow(light, y, scratch.upper, scratch.index);
        impl->CodeRow(light, next, scratch.lower, scratch.index);
        impl->CodeLuma(scratch.upper, signal->data[0] + std::ptrdiff_t(y) * signal->linesize[0]);
        impl->CodeLuma(scratch.lower, signal->data[0] + std::ptrdiff_t(next) * signal->linesize[0]);
        std::ptrdiff_t const chromaRow = y / 2;
        impl->CodeChroma(scratch, signal->data[1] + chromaRow * signal->linesize[1],
                         signal->data[2] + chromaRow * signal->linesize[2]);
    }
    return 0;
}

} // namespace HEIC
