/*
 * Builds a copy of a canvas whose U and V planes have one sample for each luma sample. For each
 * side it first works out a table of taps, which two source samples to blend and in what
 * proportion, and then fills both chroma planes from the same two tables, since U and V share one
 * grid.
 */
#include "pipeline/FullChroma.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace HEIC {

namespace {

// Where the chroma samples of one luma sample along a side are read: the two neighbours and the weight of the
// second. Chroma sample j of a subsampled side sits at luma position 2j + siting / 2.
struct ChromaTap {
    std::uint32_t first, second;
    double weight;
};

// Side 5 with shift 1 has 3 chroma samples, so last is 2. At siting 1, x = 3 lies at (3 - 0.5) / 2
// = 1.25: samples 1 and 2, the second weighing 0.25. At x = 0 the position is -0.25, both indices
// clamp to 0 and the weight no longer matters.
std::vector<ChromaTap> TapsAlong(std::uint32_t side, unsigned shift, int siting) {
    std::vector<ChromaTap> taps(side);
    std::int64_t const last = ((std::int64_t{side} + (1 << shift) - 1) >> shift) - 1;
    for (std::uint32_t x = 0; x < side; ++x) {
        // A side that is not subsampled ignores the siting: each x reads its own sample with
        // weight 0.
        double const position = shift == 0 ? x : (x - siting / 2.0) / 2.0;
        double const below = std::floor(position);
        auto const clamp = [last](double index) {
            return static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(static_cast<std::int64_t>(index), 0, last));
        };
        taps[x] = {clamp(below), clamp(below + 1), position - below};
    }
    return taps;
}

// Wide samples are two bytes, low byte first: 0x34 0x12 is 0x1234.
std::uint32_t SampleAt(unsigned char const* row, std::uint32_t x, bool wide) {
    return wide ? row[2 * x] | row[2 * x + 1] << 8 : row[x];
}

void StoreAt(unsigned char* row, std::uint32_t x, bool wide, std::uint32_t value) {
    if (wide) {
        row[2 * x] = static_cast<unsigned char>(value & 0xFF);
        row[2 * x + 1] = static_cast<unsigned char>(value >> 8);
    } else {
        row[x] = static_cast<unsigned char>(value);
    }
}

void UpsamplePlane(PictureCanvas const& from, unsigned char const* source, PictureCanvas& to,
                   unsigned char* target, std::vector<ChromaTap> const& across,
                   std::vector<ChromaTap> const& down) {
    bool const wide = from.layout.bitDepth > 8;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        unsigned char const* upper = source + std::size_t{down[y].first} * from.chromaStride;
        unsigned char const* lower = source + std::size_t{down[y].second} * from.chromaStride;
        unsigned char* row = target + std::size_t{y} * to.chromaStride;
        for (std::uint32_t x = 0; x < to.width; ++x) {
            ChromaTap const& tap = across[x];
            double const top = SampleAt(upper, tap.first, wide) * (1 - tap.weight) +
                               SampleAt(upper, tap.second, wide) * tap.weight;
            double const bottom = SampleAt(lower, tap.first, wide) * (1 - tap.weight) +
                                  SampleAt(lower, tap.second, wide) * tap.weight;
            // A blend with weights from 0 to 1 stays between the smallest and the largest of the
            // four samples, so the result fits the same depth.
            StoreAt(row, x, wide,
                    static_cast<std::uint32_t>(
                        std::lround(top * (1 - down[y].weight) + bottom * down[y].weight)));
        }
    }
}

} // namespace

PictureCanvas WithFullChroma(PictureCanvas const& canvas) {
    SampleLayout layout = canvas.layout;
    layout.chromaShiftX = 0;
    layout.chromaShiftY = 0;
    PictureCanvas full = AllocateCanvas(canvas.width, canvas.height, layout);
    // Copying the plane in one go needs the new canvas to have the same luma stride; only the
    // chroma shifts in its layout differ.
    std::memcpy(full.planeY, canvas.planeY, std::size_t{canvas.height} * canvas.lumaStride);
    full.chromaSitingX = 0;
    full.chromaSitingY = 0;
    full.monochrome = canvas.monochrome;
    full.colourRange = canvas.colourRange;
    full.colourMatrix = canvas.colourMatrix;
    full.renderedFromHdr = canvas.renderedFromHdr;
    full.hdrHeadroom = canvas.hdrHeadroom;
    // Shifts and siting come from the source canvas: those of the new one are already 0.
    std::vector<ChromaTap> const across =
        TapsAlong(canvas.width, canvas.layout.chromaShiftX, canvas.chromaSitingX);
    std::vector<ChromaTap> const down =
        TapsAlong(canvas.height, canvas.layout.chromaShiftY, canvas.chromaSitingY);
    UpsamplePlane(canvas, canvas.planeU, full, full.planeU, across, down);
    UpsamplePlane(canvas, canvas.planeV, full, full.planeV, across, down);
    return full;
}

} // namespace HEIC
