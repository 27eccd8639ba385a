/*
 * Looks an extension up in the compatible list regardless of case.
 */
#include "HEIC/CompatibleExtensions.hpp"

#include <algorithm>
#include <cctype>

namespace HEIC {

bool IsCompatibleExtension(std::string const& extension) {
    std::string lowered = extension;
    // Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
    // which is undefined.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(CompatibleExtensions.begin(), CompatibleExtensions.end(), lowered) !=
           CompatibleExtensions.end();
}

} // namespace HEIC
