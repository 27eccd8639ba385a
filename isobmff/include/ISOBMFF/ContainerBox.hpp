#pragma once

#include <ISOBMFF/Box.hpp>
#include <ISOBMFF/Container.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// A box whose payload is a sequence of child boxes. Its reader is the child loop that every box
// holding children uses, often through a temporary ContainerBox over the rest of its payload.
class ContainerBox : public Box, public Container {
public:
    explicit ContainerBox(const std::string& name);
    ~ContainerBox() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    void AppendChild(std::shared_ptr<Box> box) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    // The child loop over the rest of stream, for boxes that hold children after fields of their own.
    static std::vector<std::shared_ptr<Box>> ReadChildBoxes(Parser& parser, BinaryStream& stream);

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
