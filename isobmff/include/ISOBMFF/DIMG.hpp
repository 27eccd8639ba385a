#pragma once

#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include <string>

namespace ISOBMFF {
// Derived image reference: the tiles or inputs an item is composed of.
class DIMG : public SingleItemTypeReferenceBox {
public:
    explicit DIMG(const std::string& name);
    ~DIMG() override;
};
} // namespace ISOBMFF
