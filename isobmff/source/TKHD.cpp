/*
 * Reads a track header: times, track ID, layering, volume, matrix and size. The version read by
 * FullBox::ReadPayload is passed on for each time field, and the gaps between the fields are read
 * and dropped to keep the stream aligned. PropertyList and the getters return what was stored;
 * until a read the numeric fields are 0.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/TKHD.hpp>

#include "HeaderTimes.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class TKHD::IMPL {
public:
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackID = 0;
    uint64_t duration = 0;
    uint16_t layer = 0;
    uint16_t alternateGroup = 0;
    // Kept as the raw 16-bit value, so a stored 0x0100 is shown as 256.
    uint16_t volume = 0;
    Matrix matrix;
    float width = 0;
    float height = 0;
};

TKHD::TKHD(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

TKHD::~TKHD() = default;

void TKHD::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // The times are read one by one, unlike in MDHD and MVHD, because the track ID and a skipped
    // word stand between the modification time and the duration.
    impl->creationTime = ReadHeaderTime(stream, GetVersion());
    impl->modificationTime = ReadHeaderTime(stream, GetVersion());
    impl->trackID = stream.ReadU32BE();
    // Skips 4 bytes; without this the duration would start too early.
    stream.ReadU32BE();
    impl->duration = ReadHeaderTime(stream, GetVersion());
    // Skips 8 bytes between the duration and the layer.
    stream.ReadU32BE();
    stream.ReadU32BE();
    impl->layer = stream.ReadU16BE();
    impl->alternateGroup = stream.ReadU16BE();
    impl->volume = stream.ReadU16BE();
    // Skips 2 bytes, so that the matrix starts at its own offset.
    stream.ReadU16BE();
    impl->matrix = stream.ReadTransformMatrix();
    // Width and height are 16.16 fixed-point numbers, with the whole part in the upper half:
    // 0x01400000 is 320 and 0x00018000 is 1.5. This is why they are floats, while the fields above
    // stay integers.
    impl->width = stream.ReadFixed16x16BE();
    impl->height = stream.ReadFixed16x16BE();
}

DisplayableObject::Properties TKHD::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.insert(properties.end(), {{"Creation time", Text::Number(impl->creationTime)},
                                         {"Modification time", Text::Number(impl->modificationTime)},
                                         {"Track ID", Text::Number(impl->trackID)},
                                         {"Duration", Text::Number(impl->duration)},
                                         {"Layer", Text::Number(impl->layer)},
                                         {"Alternate group", Text::Number(impl->alternateGroup)},
                                         {"Volume", Text::Number(impl->volume)},
                                         {"Matrix", impl->matrix.DescriptionText()},
                                         {"Width", Text::Number(impl->width)},
                                         {"Height", Text::Number(impl->height)}});
    return properties;
}

uint64_t TKHD::GetCreationTime() const {
    return impl->creationTime;
}
uint64_t TKHD::GetModificationTime() const {
    return impl->modificationTime;
}
uint32_t TKHD::GetTrackID() const {
    return impl->trackID;
}
uint64_t TKHD::GetDuration() const {
    return impl->duration;
}
uint16_t TKHD::GetLayer() const {
    return impl->layer;
}
uint16_t TKHD::GetAlternateGroup() const {
    return impl->alternateGroup;
}
uint16_t TKHD::GetVolume() const {
    return impl->volume;
}
Matrix TKHD::GetMatrix() const {
    // Returns a deep copy, so changes to it do not reach the box.
    return impl->matrix;
}
float TKHD::GetWidth() const {
    return impl->width;
}
float TKHD::GetHeight() const {
    return impl->height;
}
} // namespace ISOBMFF
