#pragma once

#include "HEIC/Path.hpp"

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace HEIC {

// The files of one batch as the file system knows them (device and inode, symbolic links followed), so
// that no output replaces a source, whichever path leads to it: a symbolic link into the destination, a
// hard link, or the destination folder reached another way (a bind mount).
class SourceIdentities {
public:
    explicit SourceIdentities(std::vector<Path> const& sources);

    // Throws, naming the output, when the file at output is one of the sources.
    void RefuseSource(std::string const& output) const;

private:
    std::set<std::pair<dev_t, ino_t>> identities;
};

} // namespace HEIC
