#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>
#include <ISOBMFF/INFE.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Item information: one INFE entry per item. Other child boxes are dropped.
class IINF : public FullBox, public Container {
public:
    explicit IINF(const std::string& name);
    ~IINF() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    // Accepts INFE boxes only; any other box is ignored.
    void AppendChild(std::shared_ptr<Box> box) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;

    std::vector<std::shared_ptr<INFE>> GetEntries() const;
    // The first entry for itemID, or null.
    std::shared_ptr<INFE> FindEntry(uint32_t itemID) const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
