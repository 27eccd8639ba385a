/*
 * Hands its name straight to the FullBox constructor, adding nothing more.
 */
#include <ISOBMFF/URN.hpp>

namespace ISOBMFF {
URN::URN(const std::string& name) : FullBox(name) {}
} // namespace ISOBMFF
