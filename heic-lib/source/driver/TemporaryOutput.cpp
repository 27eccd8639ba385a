#include "driver/TemporaryOutput.hpp"

#include "common/UUIDText.hpp"

#include <cstdio>
#include <stdexcept>

namespace HEIC {

namespace {

Path TemporaryPathFor(Path const& finalPath) {
    std::string const text = finalPath.GetPath();
    std::string const name = finalPath.GetName();
    std::string const folder = text.substr(0, text.size() - name.size());
    std::string const extension = finalPath.GetExtension();
    return Path(folder + "." + name + "." + MakeUUIDText() + (extension.empty() ? "" : "." + extension));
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
