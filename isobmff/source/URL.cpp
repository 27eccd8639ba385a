/*
 * Passes the given name to FullBox and does nothing else.
 */
#include <ISOBMFF/URL.hpp>

namespace ISOBMFF {
URL::URL(const std::string& name) : FullBox(name) {}
} // namespace ISOBMFF
