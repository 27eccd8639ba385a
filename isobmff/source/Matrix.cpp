/*
 * Holds nine 32-bit values as a copyable, displayable object. They are stored raw in one array,
 * and the getters, the property list and the one-line description all depend on its order. Boxes
 * keep a Matrix by value and return copies of it.
 */
#include <ISOBMFF/Matrix.hpp>

#include "Text.hpp"

#include <array>

namespace ISOBMFF {
class Matrix::IMPL {
public:
    // a, b, u, c, d, v, x, y, w
    std::array<uint32_t, 9> values{};
};

namespace {
// Must stay in the order of IMPL::values, because both are walked with the same index.
constexpr std::array<const char*, 9> valueNames = {"a", "b", "u", "c", "d", "v", "x", "y", "w"};
}

// Starts with nine zeros, not with an identity matrix.
Matrix::Matrix() : impl(std::make_unique<IMPL>()) {}

Matrix::Matrix(uint32_t a, uint32_t b, uint32_t u, uint32_t c, uint32_t d, uint32_t v, uint32_t x, uint32_t y,
               uint32_t w)
    : impl(std::make_unique<IMPL>()) {
    impl->values = {a, b, u, c, d, v, x, y, w};
}

Matrix::~Matrix() = default;

// The unique_ptr cannot be copied, so a new IMPL is made from the other one's values and the two
// matrices share nothing.
Matrix::Matrix(const Matrix& other) : DisplayableObject(other), impl(std::make_unique<IMPL>(*other.impl)) {}

// Copies into the IMPL that already exists, so no allocation is needed and self-assignment changes
// nothing.
Matrix& Matrix::operator=(const Matrix& other) {
    *impl = *other.impl;
    return *this;
}

DisplayableObject::Properties Matrix::PropertyList() const {
    Properties properties;
    for (std::size_t i = 0; i < valueNames.size(); ++i) {
        properties.emplace_back(valueNames[i], Text::Number(impl->values[i]));
    }
    return properties;
}

std::string Matrix::GetName() const {
    return "Matrix";
}

void Matrix::Describe(std::ostream& os, std::size_t indentLevel) const {
    // Four spaces per level, so level 2 starts with 8. No line break is written at the end.
    os << std::string(indentLevel * 4, ' ') << "{ ";
    for (std::size_t i = 0; i < valueNames.size(); ++i) {
        os << (i == 0 ? "" : ", ") << valueNames[i] << " = " << impl->values[i];
    }
    os << " }";
}

uint32_t Matrix::GetA() const {
    return impl->values[0];
}
uint32_t Matrix::GetB() const {
    return impl->values[1];
}
uint32_t Matrix::GetU() const {
    return impl->values[2];
}
uint32_t Matrix::GetC() const {
    return impl->values[3];
}
uint32_t Matrix::GetD() const {
    return impl->values[4];
}
uint32_t Matrix::GetV() const {
    return impl->values[5];
}
uint32_t Matrix::GetX() const {
    return impl->values[6];
}
uint32_t Matrix::GetY() const {
    return impl->values[7];
}
uint32_t Matrix::GetW() const {
    return impl->values[8];
}
} // namespace ISOBMFF
