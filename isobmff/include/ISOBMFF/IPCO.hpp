#pragma once

#include <ISOBMFF/ContainerBox.hpp>

#include <string>

namespace ISOBMFF {
// Item property container: its children, in file order, are the properties that ipma refers to by
// position (counted from 1).
class IPCO : public ContainerBox {
public:
    explicit IPCO(const std::string& name);
    ~IPCO() override;
};
} // namespace ISOBMFF
