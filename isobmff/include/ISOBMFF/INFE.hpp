#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// Item information entry: ID, protection index, type and the names of one item.
class INFE : public FullBox {
public:
    explicit INFE(const std::string& name);
    ~INFE() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint32_t GetItemID() const;
    uint16_t GetItemProtectionIndex() const;
    std::string GetItemType() const;
    std::string GetItemName() const;
    std::string GetContentType() const;
    std::string GetContentEncoding() const;
    std::string GetItemURIType() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
