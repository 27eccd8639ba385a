#pragma once

#include "HEIC/Converter.hpp"

#include <mutex>
#include <string>
#include <unordered_set>

namespace HEIC {

// The output paths handed out in one batch. Two files of a batch must never write the same output at
// once, so a path already given to an earlier file becomes "name-1.ext", "name-2.ext", ... instead.
// Files that were in the destination before the batch are replaced, unless the batch keeps them: then a
// path taken on disk is skipped like a reserved one. The dispatcher reserves each file's output, its
// workers those of the files' other pictures, at the same time.
class OutputReservations {
public:
    explicit OutputReservations(Converter::ConversionParams::ExistingOutputs existing =
                                    Converter::ConversionParams::ExistingOutputs::Replace);

    // Reserves and returns the wanted path, or the first free numbered variant of it.
    std::string Reserve(std::string const& wanted);

private:
    bool IsTaken(std::string const& path) const;

    bool const keepExisting;
    std::mutex mutex;
    std::unordered_set<std::string> reserved;
};

// "folder/name.ext" as "folder/name-NUMBER.ext" ("folder/name-NUMBER" when the name has no extension).
std::string NumberedVariant(std::string const& path, unsigned long long number);

} // namespace HEIC
