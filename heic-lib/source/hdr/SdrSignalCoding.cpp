#include "hdr/SdrSignalCoding.hpp"

#include "common/WideVectors.hpp"
#include "hdr/LightTable.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace HEIC {

namespace {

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

// What coding a frame works in, made once per frame: the signal of the row pair and of the row above it,
// the rows filtered with the edge columns repeated one further on either side, and the chroma samples'
// R'G'B'.
struct Scratch {
    SignalPlanes above, upper, lower, filtered, chroma;
    std::vector<std::int32_t> index;
    explicit Scratch(int width)
        : above(width), upper(width), lower(width), filtered(width + 2), chroma((width + 1) / 2),
          index(width) {}
};

// How much of the row above the pair, its upper row and its lower row go into a chroma sample: the two
// rows averaged where the sample sits between them, 1-2-1 around the upper row where it sits on it.
struct RowWeights {
    float above, upper, lower;
};

// Codes never fall below 0 here (the signal is 0 to 1, chroma at least half a code above 0); only full
// range chroma can pass 255.
std::uint8_t Rounded(float code) {
    return std::uint8_t(std::min(std::int32_t(code + 0.5f), 255));
}

void FilterRows(RowWeights const& weights, std::vector<float> const& above, std::vector<float> const& upper,
                std::vector<float> const& lower, std::vector<float>& filtered) {
    std::size_t const width = upper.size();
    for (std::size_t x = 0; x < width; ++x) {
        filtered[x + 1] = weights.above * above[x] + weights.upper * upper[x] + weights.lower * lower[x];
    }
    filtered[0] = filtered[1];
    filtered[width + 1] = filtered[width];
}

// Left siting: a 1-2-1 filter centred on the chroma sample's own column.
void FilterLeftSited(std::vector<float> const& filtered, std::vector<float>& chroma) {
    float const* __restrict columns = filtered.data();
    float* __restrict samples = chroma.data();
    std::size_t const count = chroma.size();
    for (std::size_t c = 0; c < count; ++c) {
        samples[c] = 0.25f * (columns[2 * c] + 2.0f * columns[2 * c + 1] + columns[2 * c + 2]);
    }
}

// Centred siting: the two columns the chroma sample sits between.
void FilterCentred(std::vector<float> const& filtered, std::vector<float>& chroma) {
    float const* __restrict columns = filtered.data();
    float* __restrict samples = chroma.data();
    std::size_t const count = chroma.size();
    for (std::size_t c = 0; c < count; ++c) {
        samples[c] = 0.5f * (columns[2 * c + 1] + columns[2 * c + 2]);
    }
}

} // namespace

struct SdrSignalCoding::IMPL {
    explicit IMPL(SdrCoding coding) : table(coding == SdrCoding::Gamma22 ? Gamma22 : Srgb) {}

    LightTable table;
    float lumaOffset = 16.0f;
    float lumaScale = 219.0f;
    float chromaScale = 224.0f;
    AVChromaLocation siting = AVCHROMA_LOC_LEFT;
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
    return table(light);
}

// The index and the lookup in loops of their own, so that the first runs several pixels at a time.
HEIC_WIDE_VECTORS void SdrSignalCoding::IMPL::CodePlane(float const* __restrict light,
                                                        float* __restrict signal,
                                                        std::int32_t* __restrict index, int width) const {
    for (int x = 0; x < width; ++x) {
        index[x] = LightTable::IndexOf(light[x]);
    }
    float const* entries = table.Entries();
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

// The rows are filtered as the siting places the chroma, then across the columns.
HEIC_WIDE_VECTORS void SdrSignalCoding::IMPL::CodeChroma(Scratch& scratch, std::uint8_t* __restrict cb,
                                                         std::uint8_t* __restrict cr) const {
    auto const filter = siting == AVCHROMA_LOC_CENTER ? FilterCentred : FilterLeftSited;
    RowWeights const weights =
        siting == AVCHROMA_LOC_TOPLEFT ? RowWeights{0.25f, 0.5f, 0.25f} : RowWeights{0.0f, 0.5f, 0.5f};
    FilterRows(weights, scratch.above.red, scratch.upper.red, scratch.lower.red, scratch.filtered.red);
    filter(scratch.filtered.red, scratch.chroma.red);
    FilterRows(weights, scratch.above.green, scratch.upper.green, scratch.lower.green,
               scratch.filtered.green);
    filter(scratch.filtered.green, scratch.chroma.green);
    FilterRows(weights, scratch.above.blue, scratch.upper.blue, scratch.lower.blue, scratch.filtered.blue);
    filter(scratch.filtered.blue, scratch.chroma.blue);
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
    : impl(std::make_unique<IMPL>(coding)) {
    impl->transfer = coding == SdrCoding::Gamma22 ? AVCOL_TRC_GAMMA22 : AVCOL_TRC_IEC61966_2_1;
    if (output != SdrOutput::LimitedRangeYUV) {
        impl->lumaOffset = 0.0f;
        impl->lumaScale = 255.0f;
        impl->chromaScale = 255.0f;
        impl->range = AVCOL_RANGE_JPEG;
    }
    impl->format = FormatOf(output);
    impl->siting = CodedSiting(siting);
}

SdrSignalCoding::~SdrSignalCoding() = default;

AVChromaLocation SdrSignalCoding::CodedSiting(AVChromaLocation siting) {
    return siting == AVCHROMA_LOC_CENTER || siting == AVCHROMA_LOC_TOPLEFT ? siting : AVCHROMA_LOC_LEFT;
}

AVPixelFormat SdrSignalCoding::FormatOf(SdrOutput output) {
    return output == SdrOutput::LimitedRangeYUV ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
}

AVPixelFormat SdrSignalCoding::Format() const {
    return impl->format;
}

float SdrSignalCoding::Signal(float light) const {
    return impl->Signal(light);
}

int SdrSignalCoding::Code(HlgDisplayLight const* displayLight, ToneMapping const& mapping, AVFrame* light,
                          AVFrame* signal) const {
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
    signal->chroma_location = impl->siting;
    Scratch scratch(light->width);
    for (int y = 0; y < light->height; y += 2) {
        // The last row of an odd height pairs with itself.
        int const next = std::min(y + 1, light->height - 1);
        // The last pair's lower row is the row above this one.
        std::swap(scratch.above, scratch.lower);
        if (displayLight) {
            displayLight->ApplyToRows(light, y, next - y + 1);
        }
        mapping.ApplyToRows(light, y, next - y + 1);
        impl->CodeRow(light, y, scratch.upper, scratch.index);
        impl->CodeRow(light, next, scratch.lower, scratch.index);
        // Above the first row the first row repeats.
        if (y == 0) {
            scratch.above = scratch.upper;
        }
        impl->CodeLuma(scratch.upper, signal->data[0] + std::ptrdiff_t(y) * signal->linesize[0]);
        impl->CodeLuma(scratch.lower, signal->data[0] + std::ptrdiff_t(next) * signal->linesize[0]);
        std::ptrdiff_t const chromaRow = y / 2;
        impl->CodeChroma(scratch, signal->data[1] + chromaRow * signal->linesize[1],
                         signal->data[2] + chromaRow * signal->linesize[2]);
    }
    return 0;
}

} // namespace HEIC
