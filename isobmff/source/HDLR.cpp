/*
 * Reads a handler record: version and flags, a pre-defined word, the handler type, three reserved
 * words and a name. The pre-defined word and the first reserved word are more than filler, because
 * together with the text form held by the Parser they decide how the name is stored.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/HDLR.hpp>
#include <ISOBMFF/Parser.hpp>

#include <array>

namespace ISOBMFF {
class HDLR::IMPL {
public:
    uint32_t preDefined = 0;
    std::string handlerType;
    std::array<uint32_t, 3> reserved{};
    std::string handlerName;
};

namespace {
// "mhlr" in the pre-defined word and "appl" in the first reserved word mark QuickTime handlers,
// whose names carry a length byte even in files of other brands.
constexpr uint32_t quickTimeMediaHandler = 0x6D686C72;
constexpr uint32_t appleManufacturer = 0x6170706C;
} // namespace

HDLR::HDLR(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

HDLR::~HDLR() = default;

void HDLR::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    impl->preDefined = stream.ReadU32BE();
    impl->handlerType = stream.ReadFourCharCode();
    for (auto& word : impl->reserved) {
        word = stream.ReadU32BE();
    }
    // Cleared before the early return, so a payload that ends here leaves an empty name and not
    // one from an earlier read.
    impl->handlerName.clear();
    if (stream.RemainingBytes() == 0) {
        return;
    }
    // One sign is enough: even when the Parser's form is zero-terminated, a pre-defined word of
    // 0x6D686C72 makes the name length-prefixed.
    const bool lengthPrefixed = parser.GetTextForm() == Parser::TextForm::LengthPrefixed ||
                                impl->preDefined == quickTimeMediaHandler ||
                                impl->reserved[0] == appleManufacturer;
    impl->handlerName = lengthPrefixed ? stream.ReadLengthPrefixedText() : stream.ReadZeroTerminatedText();
}

DisplayableObject::Properties HDLR::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.insert(properties.end(),
                      {{"Handler type", impl->handlerType}, {"Handler name", impl->handlerName}});
    return properties;
}

std::string HDLR::GetHandlerType() const {
    return impl->handlerType;
}

std::string HDLR::GetHandlerName() const {
    return impl->handlerName;
}
} // namespace ISOBMFF
