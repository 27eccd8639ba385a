/*
 * Reads the clock of one track's media, whose timescale is what gives the duration a meaning in
 * seconds.
 */
#pragma once

#include <ISOBMFF/DisplayableObjectContainer.hpp>
#include <ISOBMFF/FullBox.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Media header: the timescale and duration of one track's media and its packed language code.
class MDHD : public FullBox, public DisplayableObjectContainer {
public:
    explicit MDHD(const std::string& name);
    ~MDHD() override;
    MDHD(const MDHD&) = delete;
    MDHD& operator=(const MDHD&) = delete;

    void ReadPayload(Parser& parser, BinaryStream& stream) override;
    Properties PropertyList() const override;
    std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const override;
    void Describe(std::ostream& os, std::size_t indentLevel) const override;

    uint64_t GetCreationTime() const;
    uint64_t GetModificationTime() const;
    uint32_t GetTimescale() const;
    // In timescale units: 450000 at a timescale of 90000 is 5 seconds. Check for a timescale of 0
    // before dividing.
    uint64_t GetDuration() const;
    uint8_t GetPad() const;
    // The file packs a letter into 5 bits as its code less 0x60, so 'e' (0x65) is stored as 5.
    uint8_t GetLanguage0() const;
    uint8_t GetLanguage1() const;
    uint8_t GetLanguage2() const;
    uint16_t GetPredefined() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
