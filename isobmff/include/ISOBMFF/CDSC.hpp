#pragma once

#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include <string>

namespace ISOBMFF {
// Content description reference: from a metadata item (Exif, XMP) to the item it describes.
class CDSC : public SingleItemTypeReferenceBox {
public:
    explicit CDSC(const std::string& name);
    ~CDSC() override;
};
} // namespace ISOBMFF
