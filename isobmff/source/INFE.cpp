/*
 * Reads one item entry in one of two layouts chosen by the version: below 2 an ID, a protection
 * index and three texts, from 2 on an ID, a protection index and a type code that decides which
 * texts follow. Both fill the same set of fields, and those that a layout does not store stay
 * empty or 0.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/INFE.hpp>

#include "PreferredText.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class INFE::IMPL {
public:
    void ReadOriginalLayout(const Parser& parser, BinaryStream& stream) {
        itemID = stream.ReadU16BE();
        itemProtectionIndex = stream.ReadU16BE();
        // The three texts carry no tags, so their order alone tells them apart: name, content
        // type, content encoding.
        itemName = ReadPreferredText(parser, stream);
        contentType = ReadPreferredText(parser, stream);
        contentEncoding = ReadPreferredText(parser, stream);
    }

    void ReadTypedLayout(const Parser& parser, BinaryStream& stream, uint8_t version) {
        // Version 3 widens the ID from 16 to 32 bits; the field holds either.
        if (version == 2) {
            itemID = stream.ReadU16BE();
        } else if (version == 3) {
            itemID = stream.ReadU32BE();
        }
        itemProtectionIndex = stream.ReadU16BE();
        itemType = stream.ReadFourCharCode();
        if (itemType == "mime") {
            // These entries carry no item name here: the first text is kept as the content type.
            contentType = ReadPreferredText(parser, stream);
            contentEncoding = ReadPreferredText(parser, stream);
        } else if (itemType == "uri ") {
            // Type codes are compared as four characters, hence the space that ends "uri " in the
            // test above.
            itemURIType = ReadPreferredText(parser, stream);
        }
    }

    uint32_t itemID = 0;
    uint16_t itemProtectionIndex = 0;
    std::string itemType;
    std::string itemName;
    std::string contentType;
    std::string contentEncoding;
    std::string itemURIType;
};

INFE::INFE(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

INFE::~INFE() = default;

void INFE::ReadPayload(Parser& parser, BinaryStream& stream) {
    // Must come first, because GetVersion, which picks the layout below, returns what this call
    // has read.
    FullBox::ReadPayload(parser, stream);
    *impl = IMPL();
    if (GetVersion() < 2) {
        impl->ReadOriginalLayout(parser, stream);
    } else {
        impl->ReadTypedLayout(parser, stream, GetVersion());
    }
}

DisplayableObject::Properties INFE::PropertyList() const {
    auto properties = FullBox::PropertyList();
    // Each field is listed whatever the layout, so an entry in the original layout shows an empty
    // item type.
    properties.insert(properties.end(), {{"Item ID", Text::Number(impl->itemID)},
                                         {"Item protection index", Text::Number(impl->itemProtectionIndex)},
                                         {"Item type", impl->itemType},
                                         {"Item name", impl->itemName},
                                         {"Content type", impl->contentType},
                                         {"Content encoding", impl->contentEncoding},
                                         {"Item URI type", impl->itemURIType}});
    return properties;
}

uint32_t INFE::GetItemID() const {
    return impl->itemID;
}
uint16_t INFE::GetItemProtectionIndex() const {
    return impl->itemProtectionIndex;
}
std::string INFE::GetItemType() const {
    return impl->itemType;
}
std::string INFE::GetItemName() const {
    return impl->itemName;
}
std::string INFE::GetContentType() const {
    return impl->contentType;
}
std::string INFE::GetContentEncoding() const {
    return impl->contentEncoding;
}
std::string INFE::GetItemURIType() const {
    return impl->itemURIType;
}
} // namespace ISOBMFF
