#pragma once

#include <cstdint>
#include <string>

namespace HEIC {

// "WIDTHxHEIGHT", as messages give a picture's size.
std::string SizeText(std::uint64_t width, std::uint64_t height);

} // namespace HEIC
