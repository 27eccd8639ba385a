/*
 * Lower-cases the given extension before searching CompatibleExtensions, so an entry with a
 * capital letter could never match.
 */
#include "HEIC/CompatibleExtensions.hpp"

#include "common/AsciiCase.hpp"

#include <algorithm>

namespace HEIC {

bool IsCompatibleExtension(std::string const& extension) {
    return std::find(CompatibleExtensions.begin(), CompatibleExtensions.end(), AsciiLowerCased(extension)) !=
           CompatibleExtensions.end();
}

} // namespace HEIC
