#pragma once

#include <algorithm>
#include <string>

namespace HEIC {

// The text with A to Z lower-cased and every other byte kept: extensions compare the same whatever the
// process's locale.
inline std::string AsciiLowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char byte) {
        return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    });
    return text;
}

} // namespace HEIC
