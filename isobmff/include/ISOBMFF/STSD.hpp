#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Sample descriptions: one sample entry box ("avc1", "hvc1", audio entries...) per coding format of a track.
class STSD : public FullBox, public Container {
public:
    explicit STSD(const std::string& name);
    ~STSD() override;
    STSD(const STSD&) = delete;
    STSD& operator=(const STSD&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    void AppendChild(std::shared_ptr<Box> child) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
