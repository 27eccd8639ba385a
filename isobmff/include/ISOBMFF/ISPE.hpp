#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// Image spatial extents: the width and height of an image item in pixels.
class ISPE : public FullBox {
public:
    explicit ISPE(const std::string& name);
    ~ISPE() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    uint32_t GetDisplayWidth() const;
    uint32_t GetDisplayHeight() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
