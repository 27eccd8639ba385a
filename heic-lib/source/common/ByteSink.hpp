#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace HEIC {

// Where written bytes go; false when they could not be written.
using ByteSink = std::function<bool(std::span<std::uint8_t const> bytes)>;

} // namespace HEIC
