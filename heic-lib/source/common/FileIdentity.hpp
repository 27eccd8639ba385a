#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace HEIC {

// A file as the file system knows it, so that a name can be checked to still hold the same file. The
// change time goes with the inode, since a file removed and another made under its name often get the
// same inode number.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    time_t changeSeconds = 0;
    long changeNanoseconds = 0;

    bool operator==(FileIdentity const&) const = default;

    // What has the name path now, a symbolic link itself rather than its target; nothing when no file has.
    static std::optional<FileIdentity> At(std::string const& path);
};

} // namespace HEIC
