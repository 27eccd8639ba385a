#pragma once

#include "common/FileIdentity.hpp"

#include <optional>
#include <string>

namespace HEIC {

// The output names the batches of this process have reserved, each with the file it held when it was
// reserved. Only that file may be replaced when the output is put in place: a file that appears under the
// name later was written meanwhile by someone else (another run into the same folder) and is kept, the
// output then going to the next free numbered name. Where such an output was written in the end is kept
// here too, so that the batch reports the name actually written.
class OutputClaims {
public:
    // Claims path for one more owner; the first claim records what is there.
    static void Claim(std::string const& path);
    // Gives one owner's claim back; the record goes with the last one.
    static void Release(std::string const& path);
    static bool IsClaimed(std::string const& path);

    // The file an output committed to path may replace: the one there when path was claimed, or, for a
    // path nobody claimed, the one there now; nothing when there was none.
    static std::optional<FileIdentity> ReplaceableAt(std::string const& path);

    // Where the output made for path was written, as the commits on this thread recorded it: path itself
    // unless its commit had to move it.
    static std::string WrittenAs(std::string const& path);
    static void RecordWrittenAs(std::string const& path, std::string const& written);
};

} // namespace HEIC
