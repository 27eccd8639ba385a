/*
 * Reads a count byte and then one byte of bit depth for each channel, wrapping every value in a
 * Channel object. The channels are display children, so Describe prints the box first and then
 * each channel through the container base.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/PIXI.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class PIXI::Channel::IMPL {
public:
    uint8_t bitsPerChannel = 0;
};

PIXI::Channel::Channel(uint8_t bitsPerChannel) : impl(std::make_unique<IMPL>()) {
    impl->bitsPerChannel = bitsPerChannel;
}

PIXI::Channel::~Channel() = default;

DisplayableObject::Properties PIXI::Channel::PropertyList() const {
    return {{"Bits per channel", Text::Number(impl->bitsPerChannel)}};
}

std::string PIXI::Channel::GetName() const {
    return "Channel";
}

uint8_t PIXI::Channel::GetBitsPerChannel() const {
    return impl->bitsPerChannel;
}

class PIXI::IMPL {
public:
    std::vector<std::shared_ptr<Channel>> channels;
};

PIXI::PIXI(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

PIXI::~PIXI() = default;

void PIXI::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    const uint8_t count = stream.ReadU8();
    impl->channels.clear();
    // The count is at most 255, so the 8-bit index reaches it and the loop ends without wrapping.
    for (uint8_t i = 0; i < count; ++i) {
        impl->channels.push_back(std::make_shared<Channel>(stream.ReadU8()));
    }
}

DisplayableObject::Properties PIXI::PropertyList() const {
    // Gives just the number of channels; the depths appear with the children, and the FullBox
    // properties are not added to this list.
    return {{"Channels", Text::Number(impl->channels.size())}};
}

std::vector<std::shared_ptr<DisplayableObject>> PIXI::DisplayChildren() const {
    // The range constructor converts each Channel pointer to its base type, so the list shares the
    // channels with the box.
    return {impl->channels.begin(), impl->channels.end()};
}

void PIXI::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

std::vector<std::shared_ptr<PIXI::Channel>> PIXI::GetChannels() const {
    // The vector is a copy, but its pointers refer to the box's own channels.
    return impl->channels;
}
} // namespace ISOBMFF
