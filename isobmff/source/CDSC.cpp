/*
 * Forwards the box name to SingleItemTypeReferenceBox, adding no parsing here.
 */
#include <ISOBMFF/CDSC.hpp>

namespace ISOBMFF {
CDSC::CDSC(const std::string& name) : SingleItemTypeReferenceBox(name) {}

CDSC::~CDSC() = default;
} // namespace ISOBMFF
