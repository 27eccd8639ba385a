/*
 * Reads a table of pairs, a sample count and a delta, into two parallel vectors. Entry i of one
 * belongs to entry i of the other, so both are cleared, reserved and filled together.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/STTS.hpp>

#include "TableEntries.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class STTS::IMPL {
public:
    std::vector<uint32_t> sampleCounts;
    std::vector<uint32_t> sampleDeltas;
};

STTS::STTS(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

STTS::~STTS() = default;

void STTS::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // One pair takes 4 + 4 bytes.
    constexpr uint64_t entrySize = 8;
    const uint32_t count = stream.ReadU32BE();
    const uint64_t expected = PlausibleEntryCount(stream, count, entrySize);
    impl->sampleCounts.clear();
    impl->sampleDeltas.clear();
    impl->sampleCounts.reserve(expected);
    impl->sampleDeltas.reserve(expected);
    for (uint32_t i = 0; i < count; ++i) {
        // The count comes first in each pair, and the two appends keep the indexes in step.
        impl->sampleCounts.push_back(stream.ReadU32BE());
        impl->sampleDeltas.push_back(stream.ReadU32BE());
    }
}

DisplayableObject::Properties STTS::PropertyList() const {
    auto properties = FullBox::PropertyList();
    // Pairs stay next to each other in the output: counts 3, 1 with deltas 10, 20 are listed as 3,
    // 10, 1, 20.
    for (std::size_t i = 0; i < impl->sampleCounts.size(); ++i) {
        properties.emplace_back("Sample Count", Text::Number(impl->sampleCounts[i]));
        properties.emplace_back("Sample Offset", Text::Number(impl->sampleDeltas[i]));
    }
    return properties;
}

std::vector<uint32_t> STTS::GetSampleCounts() const {
    return impl->sampleCounts;
}
std::vector<uint32_t> STTS::GetSampleDeltas() const {
    return impl->sampleDeltas;
}
} // namespace ISOBMFF
