#pragma once

#include "HEIC/Path.hpp"
#include "common/FileIdentity.hpp"
#include "common/FileTimes.hpp"

#include <optional>

namespace HEIC {

// An output file written under a temporary name in its destination folder and moved onto its final name
// only once it is complete, with its source's times when it is given them. Until Commit, whatever was at
// the final path stays untouched; a temporary that is never committed (a failure, a cancel, an exception)
// is removed when the object goes away.
class TemporaryOutput {
public:
    // The temporary is ".NAME.working-PID-UUID.EXT" beside the final path: hidden, unique, with the final
    // extension kept, since writers pick the container or encoder from it, and with the id of the process
    // writing it, so that a later run can tell the working files of a killed one.
    explicit TemporaryOutput(Path finalPath, std::optional<FileTimes> sourceTimes = std::nullopt);
    // A temporary name chosen by the caller; it must lie in the final path's folder.
    TemporaryOutput(Path finalPath, Path temporaryPath, std::optional<FileTimes> sourceTimes = std::nullopt);
    TemporaryOutput(TemporaryOutput const&) = delete;
    TemporaryOutput& operator=(TemporaryOutput const&) = delete;
    ~TemporaryOutput();

    // Where the writer writes.
    Path const& GetTemporaryPath() const;
    // After Commit, where the output was written.
    Path const& GetFinalPath() const;
    std::optional<FileTimes> const& GetSourceTimes() const;

    // Gives the temporary the source's times, then moves it onto the final path, so the final name never
    // shows the output with other times. It replaces only the file the name held when it was claimed
    // (OutputClaims), or when this object was made for a name nobody claimed: a file that appeared since
    // was written by another run and is kept, the output taking the first free numbered name instead
    // (with a note saying so). Throws "Cannot move the output into place" (with the path and the system's
    // reason) when that fails; the temporary is then removed.
    void Commit();

    // Removes, from folder ("" for the current one), the working files of this naming whose process is
    // gone and that nobody has written to for a while; a crash or a kill leaves them behind. Anything
    // else, a user's own hidden files among them, stays.
    static void RemoveStaleWorkingFiles(std::string const& folder);

private:
    Path finalPath;
    std::optional<FileIdentity> replaceable;
    Path temporaryPath;
    std::optional<FileTimes> sourceTimes;
    bool committed = false;
};

} // namespace HEIC
