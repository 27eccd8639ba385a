/*
 * Reads a media header: the times, a packed language word and one more 16-bit field.
 * FullBox::ReadPayload has to run first, since the version it reads is handed to ReadHeaderTimes.
 * The getters and PropertyList then return the stored numbers without turning the language into
 * text.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/MDHD.hpp>

#include "HeaderTimes.hpp"
#include "Text.hpp"

namespace ISOBMFF {
class MDHD::IMPL {
public:
    HeaderTimes times;
    uint8_t pad = 0;
    uint8_t language0 = 0;
    uint8_t language1 = 0;
    uint8_t language2 = 0;
    uint16_t predefined = 0;
};

MDHD::MDHD(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

MDHD::~MDHD() = default;

void MDHD::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    impl->times = ReadHeaderTimes(stream, GetVersion());
    // The language is three 5-bit letter codes behind a pad bit; they stay numbers.
    const uint16_t word = stream.ReadU16BE();
    // The shifts take the word apart from the top: 1 bit, then 5, 5 and 5. For 0x15C7 the pad is 0
    // and the codes are 5, 14 and 7, which stand for "eng" when 1 means "a".
    impl->pad = static_cast<uint8_t>(word >> 15);
    impl->language0 = static_cast<uint8_t>((word >> 10) & 31);
    impl->language1 = static_cast<uint8_t>((word >> 5) & 31);
    impl->language2 = static_cast<uint8_t>(word & 31);
    impl->predefined = stream.ReadU16BE();
}

DisplayableObject::Properties MDHD::PropertyList() const {
    auto properties = FullBox::PropertyList();
    AppendHeaderTimes(properties, impl->times);
    properties.insert(properties.end(), {{"Pad", Text::Number(impl->pad)},
                                         {"Language0", Text::Number(impl->language0)},
                                         {"Language1", Text::Number(impl->language1)},
                                         {"Language2", Text::Number(impl->language2)},
                                         {"Predefined", Text::Number(impl->predefined)}});
    return properties;
}

// The header has no nested objects, so the container part of Describe gets an empty list.
std::vector<std::shared_ptr<DisplayableObject>> MDHD::DisplayChildren() const {
    return {};
}

// Calls the two display bases directly, the object's own part before the container's part, as the
// other boxes with children do.
void MDHD::Describe(std::ostream& os, std::size_t indentLevel) const {
    DisplayableObject::Describe(os, indentLevel);
    DisplayableObjectContainer::Describe(os, indentLevel);
}

uint64_t MDHD::GetCreationTime() const {
    return impl->times.creationTime;
}
uint64_t MDHD::GetModificationTime() const {
    return impl->times.modificationTime;
}
uint32_t MDHD::GetTimescale() const {
    return impl->times.timescale;
}
uint64_t MDHD::GetDuration() const {
    return impl->times.duration;
}
uint8_t MDHD::GetPad() const {
    return impl->pad;
}
uint8_t MDHD::GetLanguage0() const {
    return impl->language0;
}
uint8_t MDHD::GetLanguage1() const {
    return impl->language1;
}
uint8_t MDHD::GetLanguage2() const {
    return impl->language2;
}
uint16_t MDHD::GetPredefined() const {
    return impl->predefined;
}
} // namespace ISOBMFF
