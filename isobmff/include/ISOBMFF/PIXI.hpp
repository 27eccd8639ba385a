/*
 * Reads the channel depths of an image into Channel records, which come out typed through
 * GetChannels and as plain displayable objects through DisplayChildren. An image with three 8-bit
 * channels gives three records of 8.
 */
#pragma once

#include <ISOBMFF/DisplayableObject.hpp>
#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Pixel information: the bit depth of each channel of an image item.
class PIXI : public FullBox, public DisplayableObjectContainer {
public:
    class Channel : public DisplayableObject {
    public:
        explicit Channel(uint8_t bitsPerChannel);
        ~Channel() override;
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        Properties PropertyList() const override;
        std::string GetName() const override;

        // The depth itself, with no offset: 10 means 10 bits.
        uint8_t GetBitsPerChannel() const;

    private:
        class IMPL;
        std::unique_ptr<IMPL> impl;
    };

    explicit PIXI(const std::string& name);
    ~PIXI() override;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    // Overrides the Describe of both bases, so a call through either one gives the same text.
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    std::vector<std::shared_ptr<Channel>> GetChannels() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
