#include "hdr/LightTable.hpp"

namespace HEIC {

// The light in the middle of the entry's step.
double LightTable::LightOf(std::size_t index) {
    auto const bits = std::uint32_t(((index + firstIndexed) << droppedBits) + (1u << (droppedBits - 1)));
    return double(std::bit_cast<float>(bits));
}

LightTable::LightTable(std::function<double(double)> const& curve) : entries(size) {
    for (std::size_t index = 0; index < size; ++index) {
        // The last entry is white's alone, the first everything below the darkest step.
        double const light = index == 0 ? 0.0 : index + 1 == size ? 1.0 : LightOf(index);
        entries[index] = float(curve(light));
    }
}

} // namespace HEIC
