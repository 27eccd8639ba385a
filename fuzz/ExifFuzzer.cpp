// The EXIF block parser on arbitrary bytes: it returns one of its codes and never reads outside the block.
#include "exif/ExifRecord.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    std::vector<std::uint8_t> const bytes(data, data + size);
    HEIC::ExifRecord record;
    HEIC::ResetExifRecord(record);
    (void)HEIC::ParseExifBlock(record, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return 0;
}
