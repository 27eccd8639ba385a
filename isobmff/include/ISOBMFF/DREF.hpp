#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Data references: the "url " and "urn " entries that say where a track's media lives.
class DREF : public FullBox, public Container {
public:
    explicit DREF(const std::string& name);
    ~DREF() override;
    DREF(const DREF&) = delete;
    DREF& operator=(const DREF&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    void AppendChild(std::shared_ptr<Box> child) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
