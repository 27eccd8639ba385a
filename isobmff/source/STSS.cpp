/*
 * Reads a counted table of 32-bit sample numbers and keeps them in file order. Each number becomes
 * a property of its own, all under the same name.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/STSS.hpp>

#include "TableEntries.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class STSS::IMPL {
public:
    std::vector<uint32_t> sampleNumbers;
};

STSS::STSS(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

STSS::~STSS() = default;

void STSS::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    constexpr uint64_t entrySize = 4;
    const uint32_t count = stream.ReadU32BE();
    impl->sampleNumbers.clear();
    // PlausibleEntryCount only affects the memory reserved in advance. The loop below still runs
    // to the count from the file.
    impl->sampleNumbers.reserve(PlausibleEntryCount(stream, count, entrySize));
    for (uint32_t i = 0; i < count; ++i) {
        impl->sampleNumbers.push_back(stream.ReadU32BE());
    }
}

DisplayableObject::Properties STSS::PropertyList() const {
    auto properties = FullBox::PropertyList();
    for (const uint32_t sampleNumber : impl->sampleNumbers) {
        // The name repeats, so the properties must stay a sequence: numbers 1 and 31 give two
        // "Sample Number" entries.
        properties.emplace_back("Sample Number", Text::Number(sampleNumber));
    }
    return properties;
}

std::vector<uint32_t> STSS::GetSampleNumbers() const {
    return impl->sampleNumbers;
}
} // namespace ISOBMFF
