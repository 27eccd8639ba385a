#pragma once

#include <ISOBMFF/VisualSampleEntry.hpp>

#include <string>

namespace ISOBMFF {
// H.264 sample entry; its "avcC" child holds the decoder configuration.
class AVC1 : public VisualSampleEntry {
public:
    explicit AVC1(const std::string& name);
};
} // namespace ISOBMFF
