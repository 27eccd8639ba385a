#pragma once

#include <ISOBMFF/Container.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// The shape every video sample entry shares ("avc1", "hvc1"): picture size, resolution, frame count,
// compressor name and depth, followed by the entry's own boxes (decoder configuration, colour...).
// A sample entry has no version and flags of its own, so the inherited ones always read 0.
class VisualSampleEntry : public FullBox, public Container {
public:
    explicit VisualSampleEntry(const std::string& name);
    ~VisualSampleEntry() override;
    VisualSampleEntry(const VisualSampleEntry&) = delete;
    VisualSampleEntry& operator=(const VisualSampleEntry&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    void AppendChild(std::shared_ptr<Box> child) override;
    std::vector<std::shared_ptr<Box>> GetChildren() const override;

    uint16_t GetDataReferenceIndex() const;
    uint16_t GetWidth() const;
    uint16_t GetHeight() const;
    // Stored 16.16 values, so 72 dpi reads 4718592.
    uint32_t GetHorizontalResolution() const;
    uint32_t GetVerticalResolution() const;
    uint16_t GetFrameCount() const;
    std::string GetCompressorName() const;
    uint16_t GetDepth() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
