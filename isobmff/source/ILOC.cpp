/*
 * Decodes a table of item locations, as a list of items that each hold a list of extents.
 * ReadPayload first stores four field sizes from the header, and ReadItem then uses them to decide
 * how many bytes each offset, length, base offset and index takes. The sizes must therefore be set
 * before the first item is read. The values are only stored here: nothing adds the base offset to
 * the extent offsets.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ILOC.hpp>

#include "Text.hpp"

#include <stdexcept>
#include <utility>

namespace ISOBMFF {
namespace {
// Field sizes of 8, 4 and 2 bytes are read; every other size stores nothing and leaves 0.
uint64_t FieldWidth(uint8_t size) {
    // The accepted sizes must stay the same as the cases of ReadSizedField, because ReadItem adds
    // these widths up to tell whether an extent takes any room in the payload. Size 4 gives 4,
    // size 3 gives 0.
    return size == 8 || size == 4 || size == 2 ? size : 0;
}

uint64_t ReadSizedField(BinaryStream& stream, uint8_t size) {
    switch (size) {
    case 8:
        return stream.ReadU64BE();
    case 4:
        return stream.ReadU32BE();
    case 2:
        return stream.ReadU16BE();
    default:
        // No bytes are consumed here, so the next field is read from the same position.
        return 0;
    }
}
} // namespace

class ILOC::Item::Extent::IMPL {
public:
    // The constructor fills these by position; all three have the same type, so a changed order
    // would still compile and silently swap the values.
    uint64_t index = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

ILOC::Item::Extent::Extent(uint64_t index, uint64_t offset, uint64_t length)
    : impl(std::make_unique<IMPL>()) {
    *impl = {index, offset, length};
}

ILOC::Item::Extent::~Extent() = default;

DisplayableObject::Properties ILOC::Item::Extent::PropertyList() const {
    return {{"Index", Text::Number(impl->index)},
            {"Offset", Text::Number(impl->offset)},
            {"Length", Text::Number(impl->length)}};
}

std::string ILOC::Item::Extent::GetName() const {
    return "Extent";
}
uint64_t ILOC::Item::Extent::GetIndex() const {
    return impl->index;
}
uint64_t ILOC::Item::Extent::GetOffset() const {
    return impl->offset;
}
uint64_t ILOC::Item::Extent::GetLength() const {
    return impl->length;
}

class ILOC::Item::IMPL {
public:
    uint32_t itemID = 0;
    uint8_t constructionMethod = 0;
    uint16_t dataReferenceIndex = 0;
    uint64_t baseOffset = 0;
    std::vector<std::shared_ptr<Extent>> extents;
};

ILOC::Item::Item(uint32_t itemID, uint8_t constructionMethod, uint16_t dataReferenceIndex,
                 uint64_t baseOffset, std::vector<std::shared_ptr<Extent>> extents)
    : impl(std::make_unique<IMPL>()) {
    *impl = {itemID, constructionMethod, dataReferenceIndex, baseOffset, std::move(extents)};
}

ILOC::Item::~Item() = default;

DisplayableObject::Properties ILOC::Item::PropertyList() const {
    return {{"Item ID", Text::Number(impl->itemID)},
            {"Construction method", Text::Number(impl->constructionMethod)},
            {"Data reference index", Text::Number(impl->dataReferenceIndex)},
            {"Base offset", Text::Number(impl->baseOffset)},
            {"Extent count", Text::Number(impl->extents.size())}};
}

std::string ILOC::Item::GetName() const {
    return "Item";
}

std::vector<std::shared_ptr<DisplayableObject>> ILOC::Item::DisplayChildren() const {
    return {impl->extents.begin(), impl->extents.end()};
}

// The item's own properties, including the number of extents, come before the block of extents.
void ILOC::Item::Describe(std::ostream& os, std::size_t indentLevel) const {
    DisplayableObject::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint32_t ILOC::Item::GetItemID() const {
    return impl->itemID;
}
uint8_t ILOC::Item::GetConstructionMethod() const {
    return impl->constructionMethod;
}
uint16_t ILOC::Item::GetDataReferenceIndex() const {
    return impl->dataReferenceIndex;
}
uint64_t ILOC::Item::GetBaseOffset() const {
    return impl->baseOffset;
}
std::vector<std::shared_ptr<ILOC::Item::Extent>> ILOC::Item::GetExtents() const {
    return impl->extents;
}

class ILOC::IMPL {
public:
    // Versions 1 and 2 add the construction method and the extent index.
    static bool HasIndexes(uint8_t version) { return version == 1 || version == 2; }

    // Reads one item at the stream's current position. In version 0 with 4-byte base, offset and
    // length fields, an item with one extent takes 18 bytes: 2 for the ID, 2 for the reference
    // index, 4 for the base, 2 for the count and 8 for the extent.
    std::shared_ptr<Item> ReadItem(BinaryStream& stream, uint8_t version) const {
        uint32_t itemID = 0;
        if (version < 2) {
            itemID = stream.ReadU16BE();
        } else if (version == 2) {
            itemID = stream.ReadU32BE();
        }
        // The method sits in the low four bits of a 16-bit word that version 0 does not have;
        // reading that word there would shift every later field by two bytes.
        const uint8_t constructionMethod = HasIndexes(version) ? stream.ReadU16BE() & 0x0F : 0;
        const uint16_t dataReferenceIndex = stream.ReadU16BE();
        const uint64_t baseOffset = ReadSizedField(stream, baseOffsetSize);
        const uint16_t extentCount = stream.ReadU16BE();
        // The index size from the header counts only where indexes exist. In version 0 it is taken
        // as 0, so no index bytes are read and each index is 0.
        const uint8_t extentIndexSize = HasIndexes(version) ? indexSize : 0;
        // Extents stored in no bytes cannot be checked against the payload; more than one of them
        // would let a few bytes of header create millions of records.
        if (extentCount > 1 &&
            FieldWidth(extentIndexSize) + FieldWidth(offsetSize) + FieldWidth(lengthSize) == 0) {
            // A count of 1 passes even when no bytes are stored, and gives one extent of zeros; a
            // count of 2 throws before any extent is made.
            throw std::runtime_error("Invalid read - Not enough data available");
        }
        std::vector<std::shared_ptr<Item::Extent>> extents;
        for (uint16_t i = 0; i < extentCount; ++i) {
            // Separate statements fix the reading order as index, offset, length; as calls inside
            // the argument list below, their order would not be set by the language.
            const uint64_t index = ReadSizedField(stream, extentIndexSize);
            const uint64_t offset = ReadSizedField(stream, offsetSize);
            const uint64_t length = ReadSizedField(stream, lengthSize);
            extents.push_back(std::make_shared<Item::Extent>(index, offset, length));
        }
        return std::make_shared<Item>(itemID, constructionMethod, dataReferenceIndex, baseOffset,
                                      std::move(extents));
    }

    uint8_t offsetSize = 0;
    uint8_t lengthSize = 0;
    uint8_t baseOffsetSize = 0;
    uint8_t indexSize = 0;
    std::vector<std::shared_ptr<Item>> items;
};

ILOC::ILOC(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

ILOC::~ILOC() = default;

void ILOC::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    const uint8_t sizes = stream.ReadU8();
    // Two sizes share each byte, the first in the high four bits: 0x44 gives offset and length
    // sizes of 4, and 0x40 in the next byte gives a base offset size of 4 and an index size of 0.
    impl->offsetSize = sizes >> 4;
    impl->lengthSize = sizes & 0x0F;
    const uint8_t moreSizes = stream.ReadU8();
    impl->baseOffsetSize = moreSizes >> 4;
    impl->indexSize = moreSizes & 0x0F;
    // The count is 16 bits in versions 0 and 1 and 32 bits from version 2 on.
    const uint32_t itemCount = GetVersion() < 2 ? stream.ReadU16BE() : stream.ReadU32BE();
    impl->items.clear();
    // No room is reserved from the count: every item must really be there.
    for (uint32_t i = 0; i < itemCount; ++i) {
        impl->items.push_back(impl->ReadItem(stream, GetVersion()));
    }
}

DisplayableObject::Properties ILOC::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.insert(properties.end(), {{"Offset size", Text::Number(impl->offsetSize)},
                                         {"Length size", Text::Number(impl->lengthSize)},
                                         {"Base offset size", Text::Number(impl->baseOffsetSize)}});
    // The stored index size is listed only for the versions in which ReadItem uses it.
    if (IMPL::HasIndexes(GetVersion())) {
        properties.emplace_back("Index size", Text::Number(impl->indexSize));
    }
    properties.emplace_back("Items", Text::Number(impl->items.size()));
    return properties;
}

std::vector<std::shared_ptr<DisplayableObject>> ILOC::DisplayChildren() const {
    return {impl->items.begin(), impl->items.end()};
}

void ILOC::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint8_t ILOC::GetOffsetSize() const {
    return impl->offsetSize;
}
uint8_t ILOC::GetLengthSize() const {
    return impl->lengthSize;
}
uint8_t ILOC::GetBaseOffsetSize() const {
    return impl->baseOffsetSize;
}
uint8_t ILOC::GetIndexSize() const {
    return impl->indexSize;
}
std::vector<std::shared_ptr<ILOC::Item>> ILOC::GetItems() const {
    return impl->items;
}
} // namespace ISOBMFF
