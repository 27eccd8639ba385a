/*
 * Links item IDs to properties: an Entry stands for one item, and its associations point into the
 * ipco box by number. ReadPayload builds the entries. The interface gives out numbers rather than
 * boxes, so a caller looks them up among the children of ipco itself.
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
// Item property associations: for each item, the positions of its properties in ipco.
class IPMA : public FullBox, public DisplayableObjectContainer {
public:
    class Entry : public DisplayableObject, public DisplayableObjectContainer {
    public:
        class Association : public DisplayableObject {
        public:
            // An index of 0 refers to no property, so check for it before subtracting 1 to reach a
            // child: index 3 is children[2].
            Association(bool essential, uint16_t propertyIndex);
            ~Association() override;
            Association(const Association&) = delete;
            Association& operator=(const Association&) = delete;

            Properties PropertyList() const override;
            std::string GetName() const override;

            // When set, a reader that does not support the property must not process the item.
            bool IsEssential() const;
            // Position in the ipco children, counted from 1.
            uint16_t GetPropertyIndex() const;

        private:
            class IMPL;
            std::unique_ptr<IMPL> impl;
        };

        Entry(uint32_t itemID, std::vector<std::shared_ptr<Association>> associations);
        ~Entry() override;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        Properties PropertyList() const override;
        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
        void Describe(std::ostream& os, std::size_t indentLevel) const override;

        uint32_t GetItemID() const;
        // The order matters: transformations such as a rotation and a crop are applied in list
        // order, and swapping them can change the picture.
        std::vector<std::shared_ptr<Association>> GetAssociations() const;

    private:
        class IMPL;
        std::unique_ptr<IMPL> impl;
    };

    explicit IPMA(const std::string& name);
    ~IPMA() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    std::vector<std::shared_ptr<Entry>> GetEntries() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
