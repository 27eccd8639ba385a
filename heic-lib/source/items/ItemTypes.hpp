#pragma once

#include <string>

namespace HEIC {

// Whether items of this type hold a coded picture: "hvc1" or "av01".
bool IsCodedItemType(std::string const& type);

} // namespace HEIC
