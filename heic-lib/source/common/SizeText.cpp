/*
 * Joins both numbers in decimal: 640 and 480 give "640x480".
 */
#include "common/SizeText.hpp"

namespace HEIC {

std::string SizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace HEIC
