/*
 * Forwards the box name to VisualSampleEntry, adding no parsing here.
 */
#include <ISOBMFF/AVC1.hpp>

namespace ISOBMFF {
AVC1::AVC1(const std::string& name) : VisualSampleEntry(name) {}
} // namespace ISOBMFF
