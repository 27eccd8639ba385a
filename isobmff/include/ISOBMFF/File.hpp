#pragma once

#include <ISOBMFF/ContainerBox.hpp>

#include <string>

namespace ISOBMFF {
// The root of a parsed file: its children are the top-level boxes.
class File : public ContainerBox {
public:
    File();
    ~File() override;

    std::string GetName() const override;
};
} // namespace ISOBMFF
