#pragma once

#include "HEIC/Path.hpp"

namespace HEIC {

// An output file written under a temporary name in its destination folder and moved onto its final name
// only once it is complete. Until Commit, whatever was at the final path stays untouched; a temporary that
// is never committed (a failure, a cancel, an exception) is removed when the object goes away.
class TemporaryOutput {
public:
    // The temporary is ".NAME.UUID.EXT" beside the final path: hidden, unique, and with the final
    // extension kept, since writers pick the container or encoder from it.
    explicit TemporaryOutput(Path finalPath);
    // A temporary name chosen by the caller; it must lie in the final path's folder.
    TemporaryOutput(Path finalPath, Path temporaryPath);
    TemporaryOutput(TemporaryOutput const&) = delete;
    TemporaryOutput& operator=(TemporaryOutput const&) = delete;
    ~TemporaryOutput();

    // Where the writer writes.
    Path const& GetTemporaryPath() const;
    Path const& GetFinalPath() const;

    // Moves the temporary onto the final path, replacing what was there. Throws "Cannot move the output
    // into place" (with the final path) when that fails; the temporary is then removed.
    void Commit();

private:
    Path finalPath;
    Path temporaryPath;
    bool committed = false;
};

} // namespace HEIC
