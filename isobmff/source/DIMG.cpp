/*
 * Forwards the box name to SingleItemTypeReferenceBox, adding no parsing here.
 */
#include <ISOBMFF/DIMG.hpp>

namespace ISOBMFF {
DIMG::DIMG(const std::string& name) : SingleItemTypeReferenceBox(name) {}

DIMG::~DIMG() = default;
} // namespace ISOBMFF
