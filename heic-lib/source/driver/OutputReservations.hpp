#pragma once

#include <string>
#include <unordered_set>

namespace HEIC {

// The output paths handed out in one batch. Two files of a batch must never write the same output at
// once, so a path already given to an earlier file becomes "name-1.ext", "name-2.ext", ... instead.
// Files that were in the destination before the batch do not count: they are replaced.
class OutputReservations {
public:
    // Reserves and returns the wanted path, or the first free numbered variant of it.
    std::string Reserve(std::string const& wanted);

private:
    std::unordered_set<std::string> reserved;
};

} // namespace HEIC
