#pragma once

#include <ISOBMFF/DisplayableObject.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace ISOBMFF {
// The 3 x 3 transformation matrix of movie and track headers, nine values kept as stored in file
// order (a, b, u, c, d, v, x, y, w). Unlike the boxes it is a plain value and may be copied.
class Matrix : public DisplayableObject {
public:
    Matrix();
    Matrix(uint32_t a, uint32_t b, uint32_t u, uint32_t c, uint32_t d, uint32_t v, uint32_t x, uint32_t y,
           uint32_t w);
    ~Matrix() override;
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);

    Properties PropertyList() const override;
    std::string GetName() const override;
    // One line, without header or property block: "{ a = 65536, b = 0, ... }".
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    uint32_t GetA() const;
    uint32_t GetB() const;
    uint32_t GetU() const;
    uint32_t GetC() const;
    uint32_t GetD() const;
    uint32_t GetV() const;
    uint32_t GetX() const;
    uint32_t GetY() const;
    uint32_t GetW() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
