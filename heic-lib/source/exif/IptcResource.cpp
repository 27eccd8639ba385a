/*
 * Converts IPTC datasets between their bare bytes and the wrappers used in JPEG and PNG files.
 * exiv2 builds and searches the Photoshop resources, while the 14-byte header in front of them is
 * added, tested and cut off here. Payloads must pass IsPhotoshopPayload before they reach
 * IptcRecordsOfPhotoshopPayloads.
 */
#include "exif/IptcResource.hpp"

#include "exif/Exiv2Setup.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>

namespace HEIC {

namespace {

// "Photoshop 3.0" and its zero byte.
constexpr std::size_t PhotoshopHeaderSize = 14;
constexpr std::size_t HexBytesPerLine = 36;
constexpr std::size_t CountColumns = 8;
constexpr char HexDigits[] = "0123456789abcdef";

} // namespace

std::vector<std::uint8_t> PhotoshopIptcPayload(std::vector<std::uint8_t> const& records) {
    PrepareExiv2();
    Exiv2::IptcData data;
    if (records.empty() ||
        Exiv2::IptcParser::decode(data, records.data(), static_cast<std::uint32_t>(records.size())) != 0 ||
        data.empty()) {
        return {};
    }
    // Null and 0 stand for no existing resources, so the result holds just the new IPTC one.
    Exiv2::DataBuf const resources = Exiv2::Photoshop::setIptcIrb(nullptr, 0, data);
    std::vector<std::uint8_t> payload(Exiv2::Photoshop::ps3Id_,
                                      Exiv2::Photoshop::ps3Id_ + PhotoshopHeaderSize);
    payload.insert(payload.end(), resources.pData_, resources.pData_ + resources.size_);
    return payload;
}

bool IsPhotoshopPayload(std::span<std::uint8_t const> payload) {
    return payload.size() >= PhotoshopHeaderSize &&
           std::memcmp(payload.data(), Exiv2::Photoshop::ps3Id_, PhotoshopHeaderSize) == 0;
}

std::vector<std::uint8_t>
IptcRecordsOfPhotoshopPayloads(std::vector<std::span<std::uint8_t const>> const& payloads) {
    std::vector<std::uint8_t> resources;
    for (std::span<std::uint8_t const> const payload : payloads) {
        // Needs at least 14 bytes in each payload, as the iterator would otherwise pass the end;
        // the length is not checked again here.
        resources.insert(resources.end(), payload.begin() + PhotoshopHeaderSize, payload.end());
    }
    Exiv2::byte const* record = nullptr;
    std::uint32_t headerSize = 0;
    std::uint32_t dataSize = 0;
    if (Exiv2::Photoshop::locateIptcIrb(resources.data(), static_cast<long>(resources.size()), &record,
                                        &headerSize, &dataSize) != 0) {
        return {};
    }
    // The record pointer leads into the local resources buffer, so the datasets are copied out
    // before it goes away.
    return {record + headerSize, record + headerSize + dataSize};
}

std::string RawProfileText(std::string_view type, std::span<std::uint8_t const> bytes) {
    std::string const count = std::to_string(bytes.size());
    std::string text;
    // The final 4 covers the two newlines around the type, the closing one and the one of a last,
    // partly filled line.
    text.reserve(type.size() + CountColumns + bytes.size() * 2 + bytes.size() / HexBytesPerLine + 4);
    text.append(1, '\n').append(type).append(1, '\n');
    // A count of 1234 gets four spaces in front. The min keeps the subtraction from wrapping when
    // a count has more than 8 digits.
    text.append(CountColumns - std::min(CountColumns, count.size()), ' ').append(count);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % HexBytesPerLine == 0) {
            text += '\n';
        }
        text += HexDigits[bytes[i] >> 4];
        text += HexDigits[bytes[i] & 0xF];
    }
    return text + '\n';
}

} // namespace HEIC
