#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Sync-sample table: the numbers of the samples a decoder can start from.
class STSS : public FullBox {
public:
    explicit STSS(const std::string& name);
    ~STSS() override;
    STSS(const STSS&) = delete;
    STSS& operator=(const STSS&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    std::vector<uint32_t> GetSampleNumbers() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
