#include "common/NumberedVariant.hpp"

#include "HEIC/Path.hpp"

#include <utility>

namespace HEIC {

namespace {

// "folder/name.ext" as "folder/name" and ".ext" (the second empty when the name has no dot).
std::pair<std::string, std::string> SplitExtension(std::string const& path) {
    Path const parsed(path);
    std::string const name = parsed.GetName();
    if (name.find('.') == std::string::npos) {
        return {path, {}};
    }
    std::string::size_type const dot = path.size() - parsed.GetExtension().size() - 1;
    return {path.substr(0, dot), path.substr(dot)};
}

} // namespace

std::string NumberedVariant(std::string const& path, unsigned long long number) {
    auto const [stem, extension] = SplitExtension(path);
    return stem + "-" + std::to_string(number) + extension;
}

} // namespace HEIC
