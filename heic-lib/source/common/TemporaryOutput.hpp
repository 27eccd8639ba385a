#pragma once

#include "HEIC/Path.hpp"
#include "common/FileTimes.hpp"

#include <optional>

namespace HEIC {

// An output file written under a temporary name in its destination folder and moved onto its final name
// only once it is complete, with its source's times when it is given them. Until Commit, whatever was at
// the final path stays untouched; a temporary that is never committed (a failure, a cancel, an exception)
// is removed when the object goes away.
class TemporaryOutput {
public:
    // The temporary is ".NAME.UUID.EXT" beside the final path: hidden, unique, and with the final
    // extension kept, since writers pick the container or encoder from it.
    explicit TemporaryOutput(Path finalPath, std::optional<FileTimes> sourceTimes = std::nullopt);
    // A temporary name chosen by the caller; it must lie in the final path's folder.
    TemporaryOutput(Path finalPath, Path temporaryPath, std::optional<FileTimes> sourceTimes = std::nullopt);
    TemporaryOutput(TemporaryOutput const&) = delete;
    TemporaryOutput& operator=(TemporaryOutput const&) = delete;
    ~TemporaryOutput();

    // Where the writer writes.
    Path const& GetTemporaryPath() const;
    Path const& GetFinalPath() const;
    std::optional<FileTimes> const& GetSourceTimes() const;

    // Gives the temporary the source's times, then moves it onto the final path, replacing what was there,
    // so the final name never shows the output with other times. Throws "Cannot move the output
    // into place" (with the final path) when that fails; the temporary is then removed.
    void Commit();

private:
    Path finalPath;
    Path temporaryPath;
    std::optional<FileTimes> sourceTimes;
    bool committed = false;
};

} // namespace HEIC
