#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// Primary item: the ID of the item that is the file's main image.
class PITM : public FullBox {
public:
    explicit PITM(const std::string& name);
    ~PITM() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint32_t GetItemID() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
