/*
 * Keeps an output from overwriting a file of the same batch. The constructor records the device
 * and inode of the sources, and RefuseSource throws when an output path leads to one of them.
 */
#include "driver/SourceIdentities.hpp"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>

namespace HEIC {

namespace {

// Comparing device and inode catches what comparing text would miss: stat follows symbolic links,
// and hard links share one inode.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(std::string const& path) {
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::pair{status.st_dev, status.st_ino};
}

} // namespace

SourceIdentities::SourceIdentities(std::vector<Path> const& sources) {
    for (Path const& source : sources) {
        if (auto const identity = IdentityOf(source.GetPath())) {
            identities.insert(*identity);
        }
    }
}

// An output that does not exist yet has no identity and passes, so the call belongs before the
// output is written.
void SourceIdentities::RefuseSource(std::string const& output) const {
    auto const identity = IdentityOf(output);
    if (identity && identities.contains(*identity)) {
        throw std::runtime_error("The output would replace one of the files being converted: " + output);
    }
}

} // namespace HEIC
