/*
 * Hands out output paths that no other file of the batch has received. Reserve tries the wanted
 * path and then its numbered variants, records and claims the first free one, and sweeps its
 * folder on first use. The destructor gives the claims back, so the object must outlive the
 * writing of its outputs.
 */
#include "driver/OutputReservations.hpp"

#include "HEIC/Path.hpp"
#include "common/OutputClaims.hpp"
#include "common/TemporaryOutput.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace HEIC {

OutputReservations::OutputReservations(Converter::ConversionParams::ExistingOutputs existing)
    : keepExisting(existing == Converter::ConversionParams::ExistingOutputs::KeepBoth) {}

OutputReservations::~OutputReservations() {
    for (std::string const& path : reserved) {
        OutputClaims::Release(path);
    }
}

std::string OutputReservations::Reserve(std::string const& wanted) {
    std::lock_guard lock(mutex);
    std::string candidate = wanted;
    // Each variant is built from the wanted path, not from the last candidate, so the numbers do
    // not pile up as in "a-1-2.jpg".
    for (unsigned long long number = 1; IsTaken(candidate); ++number) {
        candidate = NumberedVariant(wanted, number);
    }
    reserved.insert(candidate);
    OutputClaims::Claim(candidate);
    std::string const folder = std::filesystem::path(candidate).parent_path().string();
    if (sweptFolders.insert(folder).second) {
        TemporaryOutput::RemoveStaleWorkingFiles(folder);
    }
    return candidate;
}

// Reads the reserved set without locking, so the caller must hold the mutex.
bool OutputReservations::IsTaken(std::string const& path) const {
    if (reserved.contains(path)) {
        return true;
    }
    // lstat: a symbolic link, even a dangling one, is a file of that name the user keeps.
    struct stat status {};
    return keepExisting && lstat(path.c_str(), &status) == 0;
}

} // namespace HEIC
