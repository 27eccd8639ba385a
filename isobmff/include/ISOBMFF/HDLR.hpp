#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <memory>
#include <string>

namespace ISOBMFF {
// Handler reference: the type of the data a meta or media box describes.
class HDLR : public FullBox {
public:
    explicit HDLR(const std::string& name);
    ~HDLR() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::string GetHandlerType() const;
    std::string GetHandlerName() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
