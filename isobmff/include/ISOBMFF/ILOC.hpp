/*
 * Maps item IDs to byte ranges in three levels: the box holds items, and an item holds the extents
 * that make up its data when joined in list order. ReadPayload fills this tree and the getters
 * serve it afterwards. The interface reports locations and does not fetch the bytes; a caller
 * resolves them against the file, the idat box or another item.
 */
#pragma once

#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Item locations: where the bytes of each item lie, as a base offset and a list of extents.
class ILOC : public FullBox, public DisplayableObjectContainer {
public:
    class Item : public DisplayableObject, public DisplayableObjectContainer {
    public:
        // One piece of an item's bytes.
        class Extent : public DisplayableObject {
        public:
            Extent(uint64_t index, uint64_t offset, uint64_t length);
            ~Extent() override;
            Extent(const Extent&) = delete;
            Extent& operator=(const Extent&) = delete;

            Properties PropertyList() const override;
            std::string GetName() const override;

            // Matters for construction method 2, where it picks the item reference to follow.
            uint64_t GetIndex() const;
            // Relative to the item's base offset: base 1000 and offset 24 put the extent at byte
            // 1024 of the source that the construction method selects.
            uint64_t GetOffset() const;
            uint64_t GetLength() const;

        private:
            class IMPL;
            std::unique_ptr<IMPL> impl;
        };

        Item(uint32_t itemID, uint8_t constructionMethod, uint16_t dataReferenceIndex, uint64_t baseOffset,
             std::vector<std::shared_ptr<Extent>> extents);
        ~Item() override;
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        Properties PropertyList() const override;
        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
        void Describe(std::ostream& os, std::size_t indentLevel) const override;

        uint32_t GetItemID() const;
        // 0: offsets into the file, 1: into the idat box, 2: into another item.
        uint8_t GetConstructionMethod() const;
        // 0 stands for the file itself; other values count the dref entries from 1.
        uint16_t GetDataReferenceIndex() const;
        uint64_t GetBaseOffset() const;
        std::vector<std::shared_ptr<Extent>> GetExtents() const;

    private:
        class IMPL;
        std::unique_ptr<IMPL> impl;
    };

    explicit ILOC(const std::string& name);
    ~ILOC() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    // Width in bytes of the stored extent offsets; 0 means the file leaves the field out.
    uint8_t GetOffsetSize() const;
    uint8_t GetLengthSize() const;
    uint8_t GetBaseOffsetSize() const;
    uint8_t GetIndexSize() const;
    std::vector<std::shared_ptr<Item>> GetItems() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
