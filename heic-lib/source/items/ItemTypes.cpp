/*
 * Tells coded pictures from other items by an exact, case-sensitive comparison.
 */
#include "items/ItemTypes.hpp"

namespace HEIC {

bool IsCodedItemType(std::string const& type) {
    return type == "hvc1" || type == "av01";
}

} // namespace HEIC
