#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// A reference of one type from one item to others. Its field widths follow the version of the
// enclosing iref box; outside an iref box it keeps its payload as data.
class SingleItemTypeReferenceBox : public Box {
public:
    explicit SingleItemTypeReferenceBox(const std::string& name);
    ~SingleItemTypeReferenceBox() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint32_t GetFromItemID() const;
    std::vector<uint32_t> GetToItemIDs() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
