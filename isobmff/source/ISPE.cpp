/*
 * Reads a width and a height that follow the version and flags, and shows them after the
 * properties of the FullBox base. Both stay 0 until ReadPayload has run.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ISPE.hpp>

#include "Text.hpp"

namespace ISOBMFF {
class ISPE::IMPL {
public:
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
};

ISPE::ISPE(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

ISPE::~ISPE() = default;

void ISPE::ReadPayload(Parser& parser, BinaryStream& stream) {
    FullBox::ReadPayload(parser, stream);
    // Width comes before height in the payload; swapping these two reads would swap the values
    // without any error.
    impl->displayWidth = stream.ReadU32BE();
    impl->displayHeight = stream.ReadU32BE();
}

DisplayableObject::Properties ISPE::PropertyList() const {
    auto properties = FullBox::PropertyList();
    properties.insert(properties.end(), {{"Display width", Text::Number(impl->displayWidth)},
                                         {"Display height", Text::Number(impl->displayHeight)}});
    return properties;
}

uint32_t ISPE::GetDisplayWidth() const {
    return impl->displayWidth;
}

uint32_t ISPE::GetDisplayHeight() const {
    return impl->displayHeight;
}
} // namespace ISOBMFF
