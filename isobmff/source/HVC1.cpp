/*
 * A visual sample entry whose constructor only passes its name on.
 */
#include <ISOBMFF/HVC1.hpp>

namespace ISOBMFF {
HVC1::HVC1(const std::string& name) : VisualSampleEntry(name) {}
} // namespace ISOBMFF
