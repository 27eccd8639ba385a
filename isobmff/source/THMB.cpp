/*
 * A reference box that passes its name to the SingleItemTypeReferenceBox base.
 */
#include <ISOBMFF/THMB.hpp>

namespace ISOBMFF {
THMB::THMB(const std::string& name) : SingleItemTypeReferenceBox(name) {}

THMB::~THMB() = default;
} // namespace ISOBMFF
