#pragma once

#include "HEIC/Converter.hpp"
#include "common/NumberedVariant.hpp"

#include <mutex>
#include <string>
#include <unordered_set>

namespace HEIC {

// The output paths handed out in one batch. Two files of a batch must never write the same output at
// once, so a path already given to an earlier file becomes "name-1.ext", "name-2.ext", ... instead.
// Files that were in the destination before the batch are replaced, unless the batch keeps them: then a
// path taken on disk is skipped like a reserved one. The dispatcher reserves each file's output, its
// workers those of the files' other pictures, at the same time. Each path is also claimed for the process
// (OutputClaims) until the batch ends, so that its commit replaces only a file that was there before.
// The first output reserved in a folder removes the working files that dead runs left there.
class OutputReservations {
public:
    explicit OutputReservations(Converter::ConversionParams::ExistingOutputs existing =
                                    Converter::ConversionParams::ExistingOutputs::Replace);
    OutputReservations(OutputReservations const&) = delete;
    OutputReservations& operator=(OutputReservations const&) = delete;
    ~OutputReservations();

    // Reserves and returns the wanted path, or the first free numbered variant of it.
    std::string Reserve(std::string const& wanted);

private:
    bool IsTaken(std::string const& path) const;

    bool const keepExisting;
    std::mutex mutex;
    std::unordered_set<std::string> reserved;
    std::unordered_set<std::string> sweptFolders;
};

} // namespace HEIC
