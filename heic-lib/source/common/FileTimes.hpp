#pragma once

#include "HEIC/Path.hpp"

#include <ctime>

namespace HEIC {

// The birth, access and modification times of a file, to the nanosecond. An output takes its source's
// times as they were before the conversion read the source, so that this read does not count as an access.
class FileTimes {
public:
    FileTimes() = default;
    FileTimes(timespec creation, timespec access, timespec modification);

    // The file's times; all zero when it cannot be examined. File systems that keep no birth time give
    // the modification time for it.
    static FileTimes Of(Path const& path);

    // Sets access and modification time to the birth time first, which on file systems that allow it also
    // moves the birth time back when it is earlier, then sets the access and modification times. Errors are
    // ignored: a missing file keeps nothing.
    void ApplyTo(Path const& path) const;

    timespec GetCreation() const;
    timespec GetAccess() const;
    timespec GetModification() const;

private:
    timespec creation{};
    timespec access{};
    timespec modification{};
};

} // namespace HEIC
