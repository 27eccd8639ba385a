#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Item references: typed reference boxes (dimg, thmb, cdsc, and others kept as generic boxes). While
// its children are read it is the parser's "iref" context entry, so they can learn its version.
class IREF : public FullBox, public Container {
public:
    explicit IREF(const std::string& name);
    ~IREF() override;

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
