/*
 * Reads a single four-character code naming a data format and offers it through a getter and as a
 * property; until a payload is read the code is empty.
 */
#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/FRMA.hpp>

namespace ISOBMFF {
class FRMA::IMPL {
public:
    std::string dataFormat;
};

FRMA::FRMA(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

FRMA::~FRMA() = default;

void FRMA::ReadPayload(Parser&, BinaryStream& stream) {
    impl->dataFormat = stream.ReadFourCharCode();
}

DisplayableObject::Properties FRMA::PropertyList() const {
    return {{"Data format", impl->dataFormat}};
}

std::string FRMA::GetDataFormat() const {
    return impl->dataFormat;
}
} // namespace ISOBMFF
