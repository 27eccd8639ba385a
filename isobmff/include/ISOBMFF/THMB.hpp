#pragma once

#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include <string>

namespace ISOBMFF {
// Thumbnail reference: from a thumbnail item to the image it shows.
class THMB : public SingleItemTypeReferenceBox {
public:
    explicit THMB(const std::string& name);
    ~THMB() override;
};
} // namespace ISOBMFF
