#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
// Time-to-sample table: runs of samples that share one decoding-time delta.
class STTS : public FullBox {
public:
    explicit STTS(const std::string& name);
    ~STTS() override;
    STTS(const STTS&) = delete;
    STTS& operator=(const STTS&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;

    // One element of each per table entry, in file order.
    std::vector<uint32_t> GetSampleCounts() const;
    std::vector<uint32_t> GetSampleDeltas() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
