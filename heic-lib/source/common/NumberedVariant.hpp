#pragma once

#include <string>

namespace HEIC {

// "folder/name.ext" as "folder/name-NUMBER.ext" ("folder/name-NUMBER" when the name has no extension).
std::string NumberedVariant(std::string const& path, unsigned long long number);

} // namespace HEIC
