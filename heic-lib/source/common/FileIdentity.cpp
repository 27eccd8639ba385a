/*
 * Takes the identity from one lstat call; every failure of it, not only a missing file, gives
 * nothing.
 */
#include "common/FileIdentity.hpp"

#include <sys/stat.h>

namespace HEIC {

std::optional<FileIdentity> FileIdentity::At(std::string const& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

} // namespace HEIC
