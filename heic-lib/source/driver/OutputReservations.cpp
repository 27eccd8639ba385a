#include "driver/OutputReservations.hpp"

#include "HEIC/Path.hpp"

#include <sys/stat.h>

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

OutputReservations::OutputReservations(Converter::ConversionParams::ExistingOutputs existing)
    : keepExisting(existing == Converter::ConversionParams::ExistingOutputs::KeepBoth) {}

std::string OutputReservations::Reserve(std::string const& wanted) {
    std::lock_guard lock(mutex);
    std::string candidate = wanted;
    for (unsigned long long number = 1; IsTaken(candidate); ++number) {
        candidate = NumberedVariant(wanted, number);
    }
    reserved.insert(candidate);
    return candidate;
}

bool OutputReservations::IsTaken(std::string const& path) const {
    if (reserved.contains(path)) {
        return true;
    }
    // lstat: a symbolic link, even a dangling one, is a file of that name the user keeps.
    struct stat status {};
    return keepExisting && lstat(path.c_str(), &status) == 0;
}

std::string NumberedVariant(std::string const& path, unsigned long long number) {
    auto const [stem, extension] = SplitExtension(path);
    return stem + "-" + std::to_string(number) + extension;
}

} // namespace HEIC
