/*
 * Reads the fixed fields of a visual sample entry and then its child boxes, and keeps both in a
 * private state object. The reads run in stream order, so each field depends on those before it
 * having consumed exactly their bytes. The property list, the description and the getters work
 * from that stored state; before a payload is read, they show zeros, an empty name and no
 * children.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/VisualSampleEntry.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class VisualSampleEntry::IMPL {
public:
    uint16_t dataReferenceIndex = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t horizontalResolution = 0;
    uint32_t verticalResolution = 0;
    uint16_t frameCount = 0;
    std::string compressorName;
    uint16_t depth = 0;
    std::vector<std::shared_ptr<Box>> children;
};

VisualSampleEntry::VisualSampleEntry(const std::string& name)
    : FullBox(name), impl(std::make_unique<IMPL>()) {}

// Defined here because deleting the state needs the complete IMPL type.
VisualSampleEntry::~VisualSampleEntry() = default;

void VisualSampleEntry::ReadPayload(Parser& parser, BinaryStream& stream) {
    stream.ReadByteBlock(6); // reserved
    impl->dataReferenceIndex = stream.ReadU16BE();
    // 2 + 2 + 3 * 4 = 16 bytes, skipped to reach the width.
    stream.ReadByteBlock(16); // pre-defined, reserved, pre-defined[3]
    impl->width = stream.ReadU16BE();
    impl->height = stream.ReadU16BE();
    impl->horizontalResolution = stream.ReadU32BE();
    impl->verticalResolution = stream.ReadU32BE();
    stream.ReadU32BE(); // reserved
    impl->frameCount = stream.ReadU16BE();
    impl->compressorName = stream.ReadFixedText32();
    impl->depth = stream.ReadU16BE();
    stream.ReadU16BE(); // pre-defined
    // Comes last: the children start where the fixed fields end. The assignment replaces children
    // held before.
    impl->children = ContainerBox::ReadChildBoxes(parser, stream);
}

DisplayableObject::Properties VisualSampleEntry::PropertyList() const {
    auto properties = FullBox::PropertyList();
    // Resolutions are listed raw: 72 dpi in 16.16 fixed point, 0x00480000, shows as 4718592.
    properties.insert(properties.end(), {{"Data Reference Index", Text::Number(impl->dataReferenceIndex)},
                                         {"Width", Text::Number(impl->width)},
                                         {"Height", Text::Number(impl->height)},
                                         {"Horizontal Resolution", Text::Number(impl->horizontalResolution)},
                                         {"Vertical Resolution", Text::Number(impl->verticalResolution)},
                                         {"Frame Count", Text::Number(impl->frameCount)},
                                         {"Compressor Name", impl->compressorName},
                                         {"Depth", Text::Number(impl->depth)}});
    return properties;
}

void VisualSampleEntry::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void VisualSampleEntry::AppendChild(std::shared_ptr<Box> child) {
    // A null child is dropped without an error.
    if (child) {
        impl->children.push_back(std::move(child));
    }
}

// Returns a copy of the list, so adding to it leaves this entry unchanged; the boxes themselves
// are shared.
std::vector<std::shared_ptr<Box>> VisualSampleEntry::GetChildren() const {
    return impl->children;
}

uint16_t VisualSampleEntry::GetDataReferenceIndex() const {
    return impl->dataReferenceIndex;
}
uint16_t VisualSampleEntry::GetWidth() const {
    return impl->width;
}
uint16_t VisualSampleEntry::GetHeight() const {
    return impl->height;
}
uint32_t VisualSampleEntry::GetHorizontalResolution() const {
    return impl->horizontalResolution;
}
uint32_t VisualSampleEntry::GetVerticalResolution() const {
    return impl->verticalResolution;
}
uint16_t VisualSampleEntry::GetFrameCount() const {
    return impl->frameCount;
}
std::string VisualSampleEntry::GetCompressorName() const {
    return impl->compressorName;
}
uint16_t VisualSampleEntry::GetDepth() const {
    return impl->depth;
}
} // namespace ISOBMFF
