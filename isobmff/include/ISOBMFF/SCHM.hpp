#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Protection scheme type: which scheme protects a sample entry, its version and, optionally, its URI.
class SCHM : public FullBox {
public:
    explicit SCHM(const std::string& name);
    ~SCHM() override;
    SCHM(const SCHM&) = delete;
    SCHM& operator=(const SCHM&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::string GetSchemeType() const;
    uint32_t GetSchemeVersion() const;
    std::string GetSchemeURI() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
