#pragma once

#include "HEIC/BaseFile.hpp"
#include "HEIC/Path.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
class Box;
class ContainerBox;
class FTYP;
class IINF;
class INFE;
class ILOC;
class IPCO;
class IPMA;
class IREF;
class META;
class PITM;
} // namespace ISOBMFF

namespace HEIC {

// An opened image file: a HEVC-coded HEIF file whose item boxes answer what the items are, how they
// refer to each other, which properties they have and which bytes they hold; or a JPEG or PNG file under
// another name, which is only flagged as such. Construction parses and checks the file and throws
// std::runtime_error when it is neither. Item reads share one file stream: one thread at a time.
class File : public BaseFile {
public:
    explicit File(Path const& path);
    ~File() override;

    // A JPEG or PNG file has no items: the item operations then answer 0 and empty lists.
    bool IsJPEG() const;
    bool IsPNG() const;
    // Whether the file also holds a timed picture sequence (a movie box: a burst, an animated AVIF), whose
    // pictures are not items.
    bool HoldsPictureSequence() const;

    std::uint32_t GetPrimaryItemID() const;
    // The item's type ("hvc1", "grid", "Exif", ...), or "" when no item information names it.
    std::string GetItemType(std::uint32_t itemID) const;
    // The item's information entry (the first that names it), or null.
    std::shared_ptr<ISOBMFF::INFE> GetItemInformation(std::uint32_t itemID) const;
    std::vector<std::uint32_t> GetItemIDs() const;
    // The items the first reference from itemID points to (the tiles of a grid), whatever its type.
    std::vector<std::uint32_t> GetItemReferences(std::uint32_t itemID) const;
    // The item's properties in association order; indices 0 and past the property list are skipped.
    std::vector<std::shared_ptr<ISOBMFF::Box>> GetItemProperties(std::uint32_t itemID) const;
    // Replaces data with the item's bytes (empty for an unknown item). An extent outside the idat
    // payload, or outside the file, fails without reading anything outside it.
    void GetItemData(std::uint32_t itemID, std::vector<std::uint8_t>& data) const;
    // The number of bytes GetItemData would read for the item, from its location alone (0 for an unknown
    // item or one stored in a way it does not read), so that limits can be checked before any is read.
    std::uint64_t GetItemDataSize(std::uint32_t itemID) const;
    // The size of the file in bytes.
    std::uint64_t GetFileSize() const;

    std::shared_ptr<ISOBMFF::FTYP> GetFTYP() const;
    std::shared_ptr<ISOBMFF::META> GetMETA() const;
    std::shared_ptr<ISOBMFF::IINF> GetIINF() const;
    std::shared_ptr<ISOBMFF::ILOC> GetILOC() const;
    std::shared_ptr<ISOBMFF::ContainerBox> GetIPRP() const;
    std::shared_ptr<ISOBMFF::IREF> GetIREF() const;
    std::shared_ptr<ISOBMFF::Box> GetIDAT() const;
    std::shared_ptr<ISOBMFF::PITM> GetPITM() const;
    std::shared_ptr<ISOBMFF::IPCO> GetIPCO() const;
    std::shared_ptr<ISOBMFF::IPMA> GetIPMA() const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
