#pragma once

// Value formats shared by the property lists of the boxes and records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ISOBMFF::Text {
// "0x" and exactly digits upper-case hexadecimal digits, zero-padded.
inline std::string Hex(uint64_t value, std::size_t digits) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text(digits, '0');
    for (std::size_t i = digits; i > 0 && value != 0; --i, value >>= 4) {
        text[i - 1] = hexDigits[value & 0xF];
    }
    return "0x" + text;
}

// The 32-bit flag word form used by every full box.
inline std::string Flags(uint32_t flags) {
    return Hex(flags, 8);
}

// Each byte as two upper-case hexadecimal digits, separated by single spaces.
inline std::string ByteDump(const std::vector<uint8_t>& bytes) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0xF];
    }
    return text;
}

inline std::string YesNo(bool value) {
    return value ? "yes" : "no";
}

// Numbers in decimal; 8-bit fields are numbers too, never characters.
template <typename T> std::string Number(T value) {
    return std::to_string(value);
}

inline std::string Join(const std::vector<std::string>& elements) {
    std::string text;
    for (const auto& element : elements) {
        if (!text.empty()) {
            text += ", ";
        }
        text += element;
    }
    return text;
}

template <typename T> std::string JoinNumbers(const std::vector<T>& numbers) {
    std::vector<std::string> elements;
    elements.reserve(numbers.size());
    for (T number : numbers) {
        elements.push_back(Number(number));
    }
    return Join(elements);
}
} // namespace ISOBMFF::Text
