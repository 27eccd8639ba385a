/*
 * Turns an Apple headroom into the log encoding that the header describes. Metadata and sample
 * table both take log2(headroom) as full scale, so they must be given the same headroom, and it
 * must be above 1 because the table divides by that logarithm.
 */
#include "gainmap/AppleGainMapEncoding.hpp"

#include <algorithm>
#include <cmath>

namespace HEIC {

namespace {

// The inverse of the Rec. 709 opto-electronic transfer function.
double Rec709ToLinear(double value) {
    return value < 0.081 ? value / 4.5 : std::pow((value + 0.099) / 1.099, 1.0 / 0.45);
}

} // namespace

GainMapMetadata AppleGainMapMetadata(double headroom) {
    double const stops = std::log2(headroom);
    GainMapMetadata metadata;
    metadata.gainMapMax.fill(stops);
    metadata.hdrCapacityMax = stops;
    return metadata;
}

std::array<std::uint8_t, 256> AppleToLogEncoding(double headroom, bool fullRange) {
    std::array<std::uint8_t, 256> table{};
    double const stops = std::log2(headroom);
    for (std::size_t sample = 0; sample < table.size(); ++sample) {
        // Limited-range samples below 16 or above 235 fall outside 0 to 1 here and are clamped on
        // the next line.
        double const value = fullRange ? sample / 255.0 : (static_cast<double>(sample) - 16.0) / 219.0;
        double const gain = Rec709ToLinear(std::clamp(value, 0.0, 1.0));
        double const boost = 1.0 + (headroom - 1.0) * gain;
        // With headroom 4, a gain of 1/3 is a boost of 2, so log2(2) / 2 * 255 = 127.5 is stored
        // as 128.
        table[sample] = static_cast<std::uint8_t>(std::lround(std::log2(boost) / stops * 255.0));
    }
    return table;
}

} // namespace HEIC
