/*
 * Opens a HEIF container and answers questions about its items. Opening parses the box tree, picks
 * out the boxes that describe items, checks the brand and builds lookup tables by item ID; a file
 * that fails in this is accepted only when its first bytes are those of a JPEG or PNG, and then
 * the box pointers may be null. Apart from the idat payload, item bytes are read on demand through
 * one shared stream, which each read leaves at its start. Even the const readers move that stream,
 * so calls that read item data must not overlap.
 */
#include "HEIC/File.hpp"

#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/FTYP.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/ILOC.hpp>
#include <ISOBMFF/INFE.hpp>
#include <ISOBMFF/IPCO.hpp>
#include <ISOBMFF/IPMA.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/META.hpp>
#include <ISOBMFF/PITM.hpp>
#include <ISOBMFF/Parser.hpp>
#include <ISOBMFF/SingleItemTypeReferenceBox.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace HEIC {

// The stream is held for the life of the file, as item data is read from it long after parsing.
// The box pointers stay null until FindBoxes sets them, and those already set remain when it
// throws part way.
struct File::IMPL {
    std::shared_ptr<ISOBMFF::File> root;
    std::shared_ptr<ISOBMFF::FTYP> ftyp;
    std::shared_ptr<ISOBMFF::META> meta;
    std::shared_ptr<ISOBMFF::IINF> iinf;
    std::shared_ptr<ISOBMFF::ILOC> iloc;
    std::shared_ptr<ISOBMFF::ContainerBox> iprp;
    std::shared_ptr<ISOBMFF::IREF> iref;
    std::shared_ptr<ISOBMFF::Box> idat;
    // Copied out of the box once: a file may keep thousands of items there.
    std::vector<std::uint8_t> idatPayload;
    std::shared_ptr<ISOBMFF::PITM> pitm;
    std::shared_ptr<ISOBMFF::IPCO> ipco;
    std::shared_ptr<ISOBMFF::IPMA> ipma;
    bool isJPEG = false;
    bool isPNG = false;
    std::unique_ptr<ISOBMFF::BinaryStream> stream;
    // The item boxes by item ID, and the property list, made once: a file of tens of thousands of items
    // would otherwise be searched through for each of them.
    std::unordered_map<std::uint32_t, std::shared_ptr<ISOBMFF::INFE>> entries;
    std::unordered_map<std::uint32_t, std::shared_ptr<ISOBMFF::ILOC::Item>> locations;
    std::unordered_map<std::uint32_t, std::shared_ptr<ISOBMFF::IPMA::Entry>> associations;
    std::vector<std::shared_ptr<ISOBMFF::Box>> properties;

    void Open();
    void IndexItems();
    void Parse();
    void FindBoxes();
    void CheckBrand() const;
    void RecogniseSignature(std::runtime_error const& failure);
    void AppendIDATExtents(ISOBMFF::ILOC::Item const& item, std::vector<std::uint8_t>& data) const;
    void AppendFileExtents(ISOBMFF::ILOC::Item const& item, std::vector<std::uint8_t>& data) const;
    std::shared_ptr<ISOBMFF::ILOC::Item> FindLocation(std::uint32_t itemID) const;
};

namespace {

constexpr std::array<char const*, 4> acceptedBrands{"heic", "heix", "avif", "avis"};

template <typename T> std::shared_ptr<T> Require(std::shared_ptr<T> box, char const* message) {
    if (!box) {
        throw std::runtime_error(message);
    }
    return box;
}

// Every item read leaves the shared stream at the start, whatever happens during the read.
class RewindOnExit {
public:
    explicit RewindOnExit(ISOBMFF::BinaryStream& stream) : stream(stream) {}
    RewindOnExit(RewindOnExit const&) = delete;
    RewindOnExit& operator=(RewindOnExit const&) = delete;
    ~RewindOnExit() {
        // An exception that left a destructor would end the program.
        try {
            stream.Seek(0, ISOBMFF::BinaryStream::FromStart);
        } catch (...) {
            // A stream that cannot seek to its start fails the next read on its own.
        }
    }

private:
    ISOBMFF::BinaryStream& stream;
};

// Each extent lies inside the file on its own, but many extents over the same bytes would add up to far
// more than the file holds: an item never has more data than the bytes it is stored in.
void CheckDeclaredLength(ISOBMFF::ILOC::Item const& item, std::uint64_t available) {
    // The total never passes available, so the subtraction cannot wrap. With 100 bytes available,
    // extents of 60 and 50 fail at the second: 50 > 100 - 60.
    std::uint64_t total = 0;
    for (auto const& extent : item.GetExtents()) {
        if (extent->GetLength() > available - total) {
            throw std::runtime_error("Item data exceeds the file");
        }
        total += extent->GetLength();
    }
}

} // namespace

void File::IMPL::Open() {
    if (!stream) {
        throw std::runtime_error("Invalid data stream");
    }
    // A file that will not parse and one that lacks a needed box or brand take the same way to the
    // signature check, which throws the failure again if it finds no picture.
    try {
        Parse();
        FindBoxes();
    } catch (std::runtime_error const& failure) {
        RecogniseSignature(failure);
    }
}

void File::IMPL::Parse() {
    try {
        ISOBMFF::Parser parser;
        // Media data stays on disk; AppendFileExtents later fetches just the extents an item asks
        // for.
        parser.SetOption(ISOBMFF::Parser::ParseOptions::SkipMediaDataPayload);
        parser.Parse(*stream);
        root = parser.GetParsedFile();
        // AppendFileExtents measures the file by the bytes remaining, so the stream has to stand
        // at the start from here on.
        stream->Seek(0, ISOBMFF::BinaryStream::FromStart);
    } catch (...) {
        // Whatever the parser throws becomes a runtime_error, the type that Open catches.
        throw std::runtime_error("File is not a valid HEIC file");
    }
}

void File::IMPL::FindBoxes() {
    Require(root, "File is not a valid HEIC file");
    ftyp = Require(root->FindChildAs<ISOBMFF::FTYP>("ftyp"), "FTYP box is missing");
    meta = Require(root->FindChildAs<ISOBMFF::META>("meta"), "META box is missing");
    // The brand is judged before the item boxes, so a file in another coding is reported as that
    // and not as lacking a box.
    CheckBrand();
    iinf = meta->FindChildAs<ISOBMFF::IINF>("iinf");
    iloc = meta->FindChildAs<ISOBMFF::ILOC>("iloc");
    iprp = meta->FindChildAs<ISOBMFF::ContainerBox>("iprp");
    iref = meta->FindChildAs<ISOBMFF::IREF>("iref");
    idat = meta->FindChild("idat");
    if (idat) {
        idatPayload = idat->GetPayload();
    }
    pitm = meta->FindChildAs<ISOBMFF::PITM>("pitm");
    // Only iref and idat may be absent: GetItemReferences then finds nothing, and
    // AppendIDATExtents throws once an item needs the box.
    Require(iinf, "META.IINF box is missing");
    Require(iloc, "META.ILOC box is missing");
    Require(iprp, "META.IPRP box is missing");
    Require(pitm, "META.PITM box is missing");
    ipco = Require(iprp->FindChildAs<ISOBMFF::IPCO>("ipco"), "META.IPRP.IPCO box is missing");
    ipma = Require(iprp->FindChildAs<ISOBMFF::IPMA>("ipma"), "META.IPRP.IPMA box is missing");
    IndexItems();
}

// An item named twice takes its first information entry and property association, as readers search them,
// and its last location.
void File::IMPL::IndexItems() {
    for (auto const& entry : iinf->GetEntries()) {
        // try_emplace keeps the entry already there, while the assignment to locations below
        // replaces it.
        entries.try_emplace(entry->GetItemID(), entry);
    }
    for (auto const& item : iloc->GetItems()) {
        locations[item->GetItemID()] = item;
    }
    for (auto const& entry : ipma->GetEntries()) {
        associations.try_emplace(entry->GetItemID(), entry);
    }
    properties = ipco->GetChildren();
}

// Only HEVC- or AV1-coded HEIF is accepted: "heic", "heix", "avif" or "avis" (an AV1 image sequence) as
// major brand or among the compatible brands.
void File::IMPL::CheckBrand() const {
    std::string const major = ftyp->GetMajorBrand();
    std::vector<std::string> const compatible = ftyp->GetCompatibleBrands();
    auto const lists = [&compatible](char const* brand) {
        return std::find(compatible.begin(), compatible.end(), brand) != compatible.end();
    };
    bool const accepted = std::any_of(acceptedBrands.begin(), acceptedBrands.end(),
                                      [&](char const* brand) { return major == brand || lists(brand); });
    if (!accepted) {
        throw std::runtime_error("File is not HEVC encoded");
    }
}

// A photo with a misleading name is still an image the converter handles.
void File::IMPL::RecogniseSignature(std::runtime_error const& failure) {
    stream->Seek(0, ISOBMFF::BinaryStream::FromStart);
    std::array<std::uint8_t, 8> signature{};
    stream->PeekAt(signature.data(), 0, signature.size());
    if (signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
        isJPEG = true;
        return;
    }
    if (signature == std::array<std::uint8_t, 8>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) {
        isPNG = true;
        return;
    }
    // Neither picture format: the reason found while opening goes on to the caller.
    throw std::runtime_error(failure.what());
}

// Offsets count from the start of the idat payload; the base offset does not apply.
void File::IMPL::AppendIDATExtents(ISOBMFF::ILOC::Item const& item, std::vector<std::uint8_t>& data) const {
    if (!idat) {
        throw std::runtime_error("META.IDAT box is missing");
    }
    std::vector<std::uint8_t> const& payload = idatPayload;
    CheckDeclaredLength(item, payload.size());
    for (auto const& extent : item.GetExtents()) {
        std::uint64_t const offset = extent->GetOffset(), length = extent->GetLength();
        // Written as a subtraction because offset + length could wrap: in a payload of 100 bytes,
        // offset 90 leaves room for a length of 10 at most.
        if (offset > payload.size() || length > payload.size() - offset) {
            throw std::runtime_error("Item extent lies outside the META.IDAT box");
        }
        data.insert(data.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                    payload.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
}

void File::IMPL::AppendFileExtents(ISOBMFF::ILOC::Item const& item, std::vector<std::uint8_t>& data) const {
    // Declared before the first seek, so that a throw from any extent still rewinds the stream for
    // the next item.
    RewindOnExit rewind(*stream);
    CheckDeclaredLength(item, stream->RemainingBytes());
    for (auto const& extent : item.GetExtents()) {
        std::uint64_t const position = item.GetBaseOffset() + extent->GetOffset();
        // An unsigned sum that wrapped is smaller than either term: base 2^64 - 1 plus offset 2
        // gives 1. The second test keeps the cast to the signed type that Seek takes in range.
        if (position < item.GetBaseOffset() ||
            position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw std::runtime_error("Bad numeric cast");
        }
        stream->Seek(static_cast<std::int64_t>(position), ISOBMFF::BinaryStream::FromStart);
        // The byte block is checked against the file before any memory is reserved for it.
        std::vector<std::uint8_t> const bytes = stream->ReadByteBlock(extent->GetLength());
        stream->Seek(0, ISOBMFF::BinaryStream::FromStart);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
}

std::shared_ptr<ISOBMFF::ILOC::Item> File::IMPL::FindLocation(std::uint32_t itemID) const {
    auto const found = locations.find(itemID);
    return found != locations.end() ? found->second : nullptr;
}

// Construction succeeds for a HEIF file with all the needed boxes, or for a JPEG or PNG, which
// IsJPEG and IsPNG tell apart; anything else throws.
File::File(Path const& path) : BaseFile(path.GetPath()), impl(std::make_unique<IMPL>()) {
    impl->stream = std::make_unique<ISOBMFF::BinaryFileStream>(path.GetPath());
    impl->Open();
}

File::~File() = default;

bool File::IsJPEG() const {
    return impl->isJPEG;
}

bool File::IsPNG() const {
    return impl->isPNG;
}

// A top-level moov is what counts. The root is null when parsing failed, as it may for a JPEG.
bool File::HoldsPictureSequence() const {
    return impl->root && impl->root->FindChild("moov") != nullptr;
}

// 0 stands for no primary item, as when no pitm box was found.
std::uint32_t File::GetPrimaryItemID() const {
    return impl->pitm ? impl->pitm->GetItemID() : 0;
}

std::string File::GetItemType(std::uint32_t itemID) const {
    std::shared_ptr<ISOBMFF::INFE> const entry = GetItemInformation(itemID);
    return entry ? entry->GetItemType() : std::string();
}

std::shared_ptr<ISOBMFF::INFE> File::GetItemInformation(std::uint32_t itemID) const {
    auto const entry = impl->entries.find(itemID);
    return entry != impl->entries.end() ? entry->second : nullptr;
}

// Reads the box and not the index, which keeps file order and lists an ID twice if two entries
// carry it.
std::vector<std::uint32_t> File::GetItemIDs() const {
    std::vector<std::uint32_t> ids;
    if (!impl->iinf) {
        return ids;
    }
    for (auto const& entry : impl->iinf->GetEntries()) {
        ids.push_back(entry->GetItemID());
    }
    return ids;
}

std::vector<std::uint32_t> File::GetItemReferences(std::uint32_t itemID) const {
    if (!impl->iref) {
        return {};
    }
    for (auto const& child : impl->iref->GetChildren()) {
        auto const reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(child);
        if (reference && reference->GetFromItemID() == itemID) {
            return reference->GetToItemIDs();
        }
    }
    return {};
}

std::vector<std::shared_ptr<ISOBMFF::Box>> File::GetItemProperties(std::uint32_t itemID) const {
    auto const entry = impl->associations.find(itemID);
    if (entry == impl->associations.end()) {
        return {};
    }
    std::vector<std::shared_ptr<ISOBMFF::Box>> const& properties = impl->properties;
    std::vector<std::shared_ptr<ISOBMFF::Box>> result;
    for (auto const& association : entry->second->GetAssociations()) {
        std::size_t const index = association->GetPropertyIndex();
        // Property indices count from 1, and 0 stands for no property: index 3 takes
        // properties[2]. An index past the list is passed over, as is an empty slot, so the result
        // holds no null boxes.
        if (index >= 1 && index <= properties.size() && properties[index - 1]) {
            result.push_back(properties[index - 1]);
        }
    }
    return result;
}

void File::GetItemData(std::uint32_t itemID, std::vector<std::uint8_t>& data) const {
    // Cleared first, so an item without a location, or with a construction method other than 0 and
    // 1, yields empty data rather than the caller's old bytes.
    data.clear();
    std::shared_ptr<ISOBMFF::ILOC::Item> const location = impl->FindLocation(itemID);
    if (!location) {
        return;
    }
    switch (location->GetConstructionMethod()) {
    case 0:
        impl->AppendFileExtents(*location, data);
        break;
    case 1:
        impl->AppendIDATExtents(*location, data);
        break;
    default:
        break;
    }
}

// Adds up the declared lengths without reading, so a caller can judge an item before GetItemData
// loads it; the sum is not held against the file's size here. Items for which GetItemData has no
// way to read data give 0.
std::uint64_t File::GetItemDataSize(std::uint32_t itemID) const {
    std::shared_ptr<ISOBMFF::ILOC::Item> const location = impl->FindLocation(itemID);
    if (!location || location->GetConstructionMethod() > 1) {
        return 0;
    }
    std::uint64_t total = 0;
    for (auto const& extent : location->GetExtents()) {
        // Saturates: a sum past 64 bits is past every limit as well.
        total += std::min(extent->GetLength(), std::numeric_limits<std::uint64_t>::max() - total);
    }
    return total;
}

std::uint64_t File::GetFileSize() const {
    // Position plus remaining bytes is the whole size wherever the stream stands.
    return impl->stream->Tell() + impl->stream->RemainingBytes();
}

// This and the getters below share ownership of the parsed box; each gives null when the box was
// not found.
std::shared_ptr<ISOBMFF::FTYP> File::GetFTYP() const {
    return impl->ftyp;
}
std::shared_ptr<ISOBMFF::META> File::GetMETA() const {
    return impl->meta;
}
std::shared_ptr<ISOBMFF::IINF> File::GetIINF() const {
    return impl->iinf;
}
std::shared_ptr<ISOBMFF::ILOC> File::GetILOC() const {
    return impl->iloc;
}
std::shared_ptr<ISOBMFF::ContainerBox> File::GetIPRP() const {
    return impl->iprp;
}
std::shared_ptr<ISOBMFF::IREF> File::GetIREF() const {
    return impl->iref;
}
std::shared_ptr<ISOBMFF::Box> File::GetIDAT() const {
    return impl->idat;
}
std::shared_ptr<ISOBMFF::PITM> File::GetPITM() const {
    return impl->pitm;
}
std::shared_ptr<ISOBMFF::IPCO> File::GetIPCO() const {
    return impl->ipco;
}
std::shared_ptr<ISOBMFF::IPMA> File::GetIPMA() const {
    return impl->ipma;
}

} // namespace HEIC
