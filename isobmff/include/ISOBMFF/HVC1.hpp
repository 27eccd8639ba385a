#pragma once

#include <ISOBMFF/VisualSampleEntry.hpp>

#include <string>

namespace ISOBMFF {
// HEVC sample entry; its "hvcC" child holds the decoder configuration.
class HVC1 : public VisualSampleEntry {
public:
    explicit HVC1(const std::string& name);
};
} // namespace ISOBMFF
