// The JPEG segment model on arbitrary bytes: parsing, the search for the Exif segment and its Orientation
// read only inside the bytes given.
#include "exif/JpegData.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // An exact-size copy lets the address sanitizer catch a read one byte past the end.
    std::vector<std::uint8_t> const bytes(data, data + size);
    HEIC::JpegPointer const jpeg = HEIC::ParseJpeg(bytes.data(), bytes.size());
    if (jpeg) {
        (void)HEIC::FindExifSegment(*jpeg);
        (void)HEIC::GetJpegOrientation(*jpeg);
    }
    return 0;
}
