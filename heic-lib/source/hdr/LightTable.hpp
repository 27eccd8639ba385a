#pragma once

// A curve over light from 0 to 1, tabled over the light's float bits: its exponent and the top of its
// mantissa, so that the steps grow with the light and the index takes only integer steps, which the
// compiler runs several pixels at a time (a power or a square root would not be, for its error handling).
// Ten mantissa bits keep each entry, the curve at the middle of its step, within a tenth of an 8-bit code
// of a 2.2 gamma across the step, and a power of 0.2 within 1e-4 of itself; the 32 octaves below 1.0
// reach light too dark for a code.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC {

class LightTable {
public:
    explicit LightTable(std::function<double(double)> const& curve);

    // The table's entry for light between 0 and 1 (and for a NaN, which fails the comparison, black's).
    static std::int32_t IndexOf(float light) {
        float const clamped = light > 0.0f ? std::min(light, 1.0f) : 0.0f;
        auto const step = std::int32_t((std::bit_cast<std::uint32_t>(clamped) >> droppedBits) - firstIndexed);
        return std::max(step, 0);
    }

    float const* Entries() const { return entries.data(); }

    float operator()(float light) const { return entries[std::size_t(IndexOf(light))]; }

private:
    static constexpr int mantissaBitsKept = 10;
    static constexpr int droppedBits = 23 - mantissaBitsKept;
    static constexpr int octaves = 32;
    static constexpr std::uint32_t firstIndexed = std::uint32_t(127 - octaves) << mantissaBitsKept;
    static constexpr std::size_t size = (std::size_t(octaves) << mantissaBitsKept) + 1;

    static double LightOf(std::size_t index);

    std::vector<float> entries;
};

} // namespace HEIC
