#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// The item metadata of a HEIF file: handler, primary item, item information, locations, references
// and properties, as child boxes.
class META : public FullBox, public Container {
public:
    explicit META(const std::string& name);
    ~META() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    void AppendChild(std::shared_ptr<Box> box) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
