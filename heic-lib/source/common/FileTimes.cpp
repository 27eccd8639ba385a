/*
 * Reads a file's times with one statx call and writes them with utimensat. Of produces the value
 * and ApplyTo puts it on a file in two passes. No error is reported: a failed read gives zero
 * times and a failed write is dropped.
 */
#include "common/FileTimes.hpp"

#include <array>
#include <fcntl.h>
#include <sys/stat.h>

namespace HEIC {

namespace {

timespec FromStatx(statx_timestamp const& time) {
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

void SetAccessAndModification(Path const& path, timespec access, timespec modification) {
    std::array<timespec, 2> const times{access, modification};
    utimensat(AT_FDCWD, path.GetPath().c_str(), times.data(), 0);
}

} // namespace

FileTimes::FileTimes(timespec creation, timespec access, timespec modification)
    : creation(creation), access(access), modification(modification) {}

FileTimes FileTimes::Of(Path const& path) {
    struct statx status {};
    // With flags 0 a symbolic link is followed, so the times are those of its target.
    if (statx(AT_FDCWD, path.GetPath().c_str(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &status) != 0) {
        return {};
    }
    timespec const modification = FromStatx(status.stx_mtime);
    // The mask says whether the birth time was really filled in.
    timespec const creation =
        (status.stx_mask & STATX_BTIME) != 0 ? FromStatx(status.stx_btime) : modification;
    return {creation, FromStatx(status.stx_atime), modification};
}

void FileTimes::ApplyTo(Path const& path) const {
    // Has to come first: in the reverse order the file would be left with its birth time as access
    // and modification time.
    SetAccessAndModification(path, creation, creation);
    SetAccessAndModification(path, access, modification);
}

timespec FileTimes::GetCreation() const {
    return creation;
}

timespec FileTimes::GetAccess() const {
    return access;
}

timespec FileTimes::GetModification() const {
    return modification;
}

} // namespace HEIC
