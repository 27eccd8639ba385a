/*
 * Builds HEIF files in memory as byte vectors and writes them to disk when a test needs a path.
 * Numbers are stored high byte first through U16, U32 and U64, and MakeBox or MakeFullBox wraps a
 * finished payload, so nested boxes are built from the inside out. Counts and box sizes are taken
 * from the vectors passed in, while item offsets, lengths and property indices are written as
 * given. Samples and MakeHVCC supply the coded data and its configuration, and TemporaryFile owns
 * the file on disk.
 */
#include "HEIFFixture.hpp"

#include <atomic>
#include <fstream>
#include <unistd.h>

namespace PipelineTests {

// Keeps the low 16 bits only: 0x1234 becomes 12 34, and 0x10000 becomes 00 00.
Bytes U16(std::uint32_t value) {
    return {std::uint8_t(value >> 8), std::uint8_t(value)};
}

Bytes U32(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

Bytes U64(std::uint64_t value) {
    return Join({U32(static_cast<std::uint32_t>(value >> 32)), U32(static_cast<std::uint32_t>(value))});
}

void Append(Bytes& bytes, std::vector<Bytes> const& parts) {
    for (Bytes const& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
}

Bytes Join(std::vector<Bytes> const& parts) {
    Bytes joined;
    Append(joined, parts);
    return joined;
}

// The size field counts its own 8 header bytes, so a 4-byte payload gives 12. The type must have
// exactly four characters, because its length is not part of the sum.
Bytes MakeBox(std::string const& type, Bytes const& payload) {
    return Join(
        {U32(static_cast<std::uint32_t>(8 + payload.size())), Bytes(type.begin(), type.end()), payload});
}

Bytes MakeFullBox(std::string const& type, std::uint8_t version, std::uint32_t flags, Bytes const& payload) {
    Bytes header = U32(flags);
    // The version takes the place of the top byte of the flags, which leaves 24 bits for them:
    // version 2 with flags 1 gives 02 00 00 01.
    header[0] = version;
    return MakeBox(type, Join({header, payload}));
}

Bytes MakeFTYP(std::string const& major, std::vector<std::string> const& compatible) {
    Bytes payload(major.begin(), major.end());
    Append(payload, {U32(0)});
    for (std::string const& brand : compatible) {
        payload.insert(payload.end(), brand.begin(), brand.end());
    }
    return MakeBox("ftyp", payload);
}

Bytes MakeHDLR() {
    // After the handler type come 12 reserved bytes and the terminator of an empty name.
    return MakeFullBox("hdlr", 0, 0, Join({U32(0), {'p', 'i', 'c', 't'}, Bytes(12, 0), {0}}));
}

Bytes MakePITM(std::uint16_t itemID) {
    return MakeFullBox("pitm", 0, 0, U16(itemID));
}

Bytes MakeIINF(std::vector<ItemInfo> const& items) {
    Bytes payload = U16(static_cast<std::uint32_t>(items.size()));
    for (ItemInfo const& item : items) {
        Bytes const type(item.type.begin(), item.type.end());
        // The zero after the item ID is the protection index (none), and the last byte ends an
        // empty item name.
        Bytes entry = Join({U16(item.id), U16(0), type, {0}});
        if (item.type == "mime") {
            Append(entry, {Bytes(item.contentType.begin(), item.contentType.end()), {0}});
        }
        Append(payload, {MakeFullBox("infe", 2, item.flags, entry)});
    }
    return MakeFullBox("iinf", 0, 0, payload);
}

Bytes MakeILOC(std::vector<ItemLocation> const& items) {
    Bytes payload = {0x44, 0x40}; // offset size 4, length size 4, base offset size 4, index size 0
    Append(payload, {U16(static_cast<std::uint32_t>(items.size()))});
    for (ItemLocation const& item : items) {
        // With these sizes the box takes 16 bytes, plus 12 for each item and 8 for each extent, so
        // one item with one extent makes 36. Offsets into data placed after this box depend on
        // that sum.
        Append(payload, {U16(item.id), U16(item.constructionMethod), U16(0), U32(item.baseOffset),
                         U16(static_cast<std::uint32_t>(item.extents.size()))});
        for (Extent const& extent : item.extents) {
            Append(payload, {U32(extent.offset), U32(extent.length)});
        }
    }
    return MakeFullBox("iloc", 1, 0, payload);
}

Bytes MakeWideILOC(std::vector<WideItemLocation> const& items) {
    // Offsets, lengths and base offsets take 8 bytes each, and there is no extent index.
    Bytes payload = {0x88, 0x80};
    Append(payload, {U16(static_cast<std::uint32_t>(items.size()))});
    for (WideItemLocation const& item : items) {
        Append(payload, {U16(item.id), U16(0), U16(0), U64(item.baseOffset), U16(1), U64(item.offset),
                         U64(item.length)});
    }
    return MakeFullBox("iloc", 1, 0, payload);
}

Bytes MakeIPRP(std::vector<Bytes> const& properties, std::vector<Association> const& associations) {
    Bytes map = U32(static_cast<std::uint32_t>(associations.size()));
    for (Association const& association : associations) {
        // Version 0 with flags 0 means 16-bit item IDs and one byte per property. The low 7 bits
        // are a 1-based position in the ipco box, so reordering the properties changes what each
        // index refers to; the top bit marks a property as essential.
        Append(map, {U16(association.id),
                     {std::uint8_t(association.propertyIndices.size())},
                     association.propertyIndices});
    }
    return MakeBox("iprp", Join({MakeBox("ipco", Join(properties)), MakeFullBox("ipma", 0, 0, map)}));
}

Bytes MakeISPE(std::uint32_t width, std::uint32_t height) {
    return MakeFullBox("ispe", 0, 0, Join({U32(width), U32(height)}));
}

Bytes MakeIREF(std::uint16_t from, std::vector<std::uint16_t> const& to) {
    Bytes reference = Join({U16(from), U16(static_cast<std::uint32_t>(to.size()))});
    for (std::uint16_t id : to) {
        Append(reference, {U16(id)});
    }
    return MakeFullBox("iref", 0, 0, MakeBox("dimg", reference));
}

Bytes MakeReferences(std::uint8_t version, std::vector<Reference> const& references) {
    // Only the item IDs widen with the version; the count of targets stays at 16 bits.
    auto const id = [version](std::uint32_t value) { return version == 0 ? U16(value) : U32(value); };
    Bytes children;
    for (Reference const& reference : references) {
        Bytes payload = Join({id(reference.from), U16(static_cast<std::uint32_t>(reference.to.size()))});
        for (std::uint32_t to : reference.to) {
            Append(payload, {id(to)});
        }
        Append(children, {MakeBox(reference.type, payload)});
    }
    return MakeFullBox("iref", version, 0, children);
}

Bytes MakeAUXC(std::string const& type) {
    return MakeFullBox("auxC", 0, 0, Join({Bytes(type.begin(), type.end()), {0}}));
}

TemporaryFile::TemporaryFile(Bytes const& content) {
    // The process ID keeps test processes running side by side apart, and the atomic counter does
    // the same for objects within one process.
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("heif-fixture-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".heic");
    // The stream is a temporary, so the file is flushed and closed before the constructor returns
    // and can be opened at once.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(content.data()), static_cast<std::streamsize>(content.size()));
}

TemporaryFile::~TemporaryFile() {
    std::error_code ignored;
    // Setting KEEP to any value leaves the file in place for inspection. The error code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!std::getenv("KEEP"))
        std::filesystem::remove(path, ignored);
}

Bytes Samples(std::vector<Bytes> const& units) {
    Bytes data;
    for (Bytes const& unit : units) {
        // Unlike a box size, this length leaves out its own 4 bytes: a 3-byte unit is preceded by
        // 00 00 00 03.
        std::uint32_t const length = static_cast<std::uint32_t>(unit.size());
        data.insert(data.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                 std::uint8_t(length >> 8), std::uint8_t(length)});
        data.insert(data.end(), unit.begin(), unit.end());
    }
    return data;
}

// A decoder configuration with one array per parameter set.
Bytes MakeHVCC(std::vector<std::pair<std::uint8_t, Bytes>> const& arrays) {
    Bytes payload = {1,
                     0x01,
                     0x60,
                     0,
                     0,
                     0,
                     0x90,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0x5A,
                     0xF0,
                     0,
                     0xFC,
                     0xFD,
                     0xF8,
                     0xF8,
                     0,
                     0,
                     0x0F,
                     std::uint8_t(arrays.size())};
    for (auto const& [type, unit] : arrays) {
        // The top bit marks the array as complete and the low bits hold the NAL unit type, so type
        // 32 is written as 0xA0. The count of 1 is fixed, so two units of one type go into two
        // arrays.
        Append(payload, {{std::uint8_t(0x80 | type)}, U16(1), U16(std::uint32_t(unit.size())), unit});
    }
    return MakeBox("hvcC", payload);
}

} // namespace PipelineTests
