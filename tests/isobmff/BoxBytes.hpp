#pragma once

// Builders for byte fixtures: box headers, big-endian fields and whole files parsed in memory.

#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/Parser.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace BoxBytes {
using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

inline Bytes BigEndian(uint64_t value, int byteCount) {
    Bytes bytes;
    for (int i = byteCount - 1; i >= 0; --i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

inline Bytes U8(uint8_t value) {
    return {value};
}
inline Bytes U16(uint16_t value) {
    return BigEndian(value, 2);
}
inline Bytes U32(uint32_t value) {
    return BigEndian(value, 4);
}
inline Bytes U64(uint64_t value) {
    return BigEndian(value, 8);
}

// The characters of text, without terminator.
inline Bytes Chars(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// text followed by its zero terminator.
inline Bytes CString(const std::string& text) {
    return Concat({Chars(text), {0}});
}

// A length byte followed by text.
inline Bytes PString(const std::string& text) {
    return Concat({U8(static_cast<uint8_t>(text.size())), Chars(text)});
}

inline Bytes FullBoxHeader(uint8_t version, uint32_t flags) {
    return Concat({U8(version), BigEndian(flags, 3)});
}

// A box with an 8-byte header around payload.
inline Bytes MakeBox(const std::string& type, const Bytes& payload) {
    return Concat({U32(static_cast<uint32_t>(payload.size() + 8)), Chars(type), payload});
}

inline Bytes MakeFullBox(const std::string& type, uint8_t version, uint32_t flags, const Bytes& payload) {
    return MakeBox(type, Concat({FullBoxHeader(version, flags), payload}));
}

// An ftyp box of the given major brand, so that files built from fixtures are accepted.
inline Bytes Ftyp(const std::string& majorBrand) {
    return MakeBox("ftyp", Concat({Chars(majorBrand), U32(0), Chars("mif1"), Chars(majorBrand)}));
}

inline std::shared_ptr<ISOBMFF::File> Parse(ISOBMFF::Parser& parser, const Bytes& bytes) {
    ISOBMFF::BinaryDataStream stream(bytes);
    parser.Parse(stream);
    return parser.GetParsedFile();
}

inline std::shared_ptr<ISOBMFF::File> Parse(const Bytes& bytes) {
    ISOBMFF::Parser parser;
    return Parse(parser, bytes);
}

// Parses an ftyp box of majorBrand followed by box, and returns box read as T (null when it is not one).
template <typename T>
std::shared_ptr<T> ParseBoxAs(const Bytes& box, const std::string& majorBrand = "heic") {
    const auto file = Parse(Concat({Ftyp(majorBrand), box}));
    return file->FindChildAs<T>(std::string(box.begin() + 4, box.begin() + 8));
}

// The failure message of parsing an ftyp box of majorBrand followed by box, or "" when it parses.
inline std::string ParseBoxFailure(const Bytes& box, const std::string& majorBrand = "heic") {
    try {
        Parse(Concat({Ftyp(majorBrand), box}));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}
} // namespace BoxBytes
