// The sequence parameter set reader on arbitrary bytes: it reads nothing or a unit, and never outside them.
#include "items/SequenceParameterSet.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> const unit(data, data + size);
    (void)HEIC::SequenceParameterSet::Read(unit);
    return 0;
}
