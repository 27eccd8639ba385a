/*
 * Only construction and destruction are defined here, both relying on ContainerBox.
 */
#include <ISOBMFF/IPCO.hpp>

namespace ISOBMFF {
IPCO::IPCO(const std::string& name) : ContainerBox(name) {}

IPCO::~IPCO() = default;
} // namespace ISOBMFF
