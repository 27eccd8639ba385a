#include "common/TemporaryOutput.hpp"

#include "common/UUIDText.hpp"

#include <cstdio>
#include <stdexcept>

namespace HEIC {

namespace {

// The most bytes of a file name on the usual Linux file systems.
constexpr std::size_t maxNameBytes = 255;

// The first bytes of text, at most limit of them, never cut inside a UTF-8 character.
std::string PrefixOf(std::string const& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

Path TemporaryPathFor(Path const& finalPath) {
    std::string const text = finalPath.GetPath();
    std::string const name = finalPath.GetName();
    std::string const folder = text.substr(0, text.size() - name.size());
    std::string const extension = finalPath.GetExtension();
    std::string suffix(1, '.');
    suffix += MakeUUIDText();
    if (!extension.empty()) {
        suffix.append(".").append(extension);
    }
    // The copy of the final name gives way when the whole would be too long a name, so that every final
    // name that fits has a working name that fits.
    std::size_t const room = suffix.size() + 1 < maxNameBytes ? maxNameBytes - suffix.size() - 1 : 0;
    std::string working = folder;
    working.append(".").append(PrefixOf(name, room)).append(suffix);
    return Path(working);
}

} // namespace

TemporaryOutput::TemporaryOutput(Path finalPath, std::optional<FileTimes> sourceTimes)
    : TemporaryOutput(finalPath, TemporaryPathFor(finalPath), sourceTimes) {}

TemporaryOutput::TemporaryOutput(Path finalPath, Path temporaryPath, std::optional<FileTimes> sourceTimes)
    : finalPath(std::move(finalPath)), temporaryPath(std::move(temporaryPath)), sourceTimes(sourceTimes) {}

TemporaryOutput::~TemporaryOutput() {
    if (!committed) {
        temporaryPath.Remove();
    }
}

Path const& TemporaryOutput::GetTemporaryPath() const {
    return temporaryPath;
}

Path const& TemporaryOutput::GetFinalPath() const {
    return finalPath;
}

std::optional<FileTimes> const& TemporaryOutput::GetSourceTimes() const {
    return sourceTimes;
}

void TemporaryOutput::Commit() {
    if (sourceTimes) {
        sourceTimes->ApplyTo(temporaryPath);
    }
    // Both names share a folder, so this is a rename within one file system: the final name switches from
    // the old content to the complete new one at once.
    if (std::rename(temporaryPath.GetPath().c_str(), finalPath.GetPath().c_str()) != 0) {
        throw std::runtime_error("Cannot move the output into place: " + finalPath.GetPath());
    }
    committed = true;
}

} // namespace HEIC
