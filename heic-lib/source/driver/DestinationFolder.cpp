/*
 * Decides whether a folder may receive converted files, and throws Refused with a Problem and a
 * readable text when it may not. Check first compares the folder with the parents of the inputs,
 * then looks at the folder on disk, and may create it when the rules allow. Paths pass through
 * Resolved before they are compared or examined, while the messages of Check quote the folder as
 * the caller wrote it.
 */
#include "HEIC/DestinationFolder.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace HEIC {

namespace {

// Symbolic links and ".." resolved, so that two spellings of one folder compare equal.
fs::path Resolved(fs::path const& path) {
    // weakly_canonical accepts a path whose last parts do not exist yet, which a destination still
    // to be created needs. If resolving fails, the path is only made absolute and tidied as text,
    // so links in it stay unresolved.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : resolved;
}

// Only the direct parent counts: /a/b/x.heic lies in /a/b but not in /a. The folder must come in
// already resolved. The equivalent test also matches one folder reached by two different paths,
// and gives false when either does not exist.
bool IsFolderOf(fs::path const& folder, std::string const& file) {
    fs::path const parent = Resolved(file).parent_path();
    std::error_code error;
    return parent == folder || fs::equivalent(parent, folder, error);
}

// Makes missing parent folders too. The error code overload keeps filesystem_error from escaping,
// so callers see a failure as Refused like the other problems.
void Create(fs::path const& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw DestinationFolder::Refused(DestinationFolder::Problem::CannotBeCreated,
                                         "Cannot create the destination folder " + folder.string() + ": " +
                                             error.message());
    }
}

} // namespace

DestinationFolder::Refused::Refused(Problem problem, std::string const& text)
    : std::runtime_error(text), problem(problem) {}

bool DestinationFolder::HoldsAnyOf(std::string const& folder, std::vector<std::string> const& files) {
    fs::path const resolved = Resolved(folder);
    return std::any_of(files.begin(), files.end(),
                       [&resolved](std::string const& file) { return IsFolderOf(resolved, file); });
}

void DestinationFolder::Check(std::string const& folder, std::vector<std::string> const& inputs,
                              Rules rules) {
    // Comes before anything touches the disk, so a refused call leaves no new folder behind.
    if (HoldsAnyOf(folder, inputs)) {
        throw Refused(
            Problem::HoldsAnInput,
            "Please select a destination folder that does not contain any of the files to convert.");
    }
    fs::path const resolved = Resolved(folder);
    std::error_code error;
    fs::file_status const status = fs::status(resolved, error);
    if (!fs::exists(status)) {
        if (!rules.createWhenMissing) {
            throw Refused(Problem::Missing, "The destination folder does not exist: " + folder);
        }
        // A dry run accepts the missing folder without making it; a folder that already exists
        // still goes through the tests below.
        if (!rules.dryRun) {
            Create(resolved);
        }
        return;
    }
    if (!fs::is_directory(status)) {
        throw Refused(Problem::NotAFolder, "The destination is not a folder: " + folder);
    }
    // Adding a file to a folder takes both the write and the search permission, so one without the
    // other is refused.
    if (access(resolved.c_str(), W_OK | X_OK) != 0) {
        throw Refused(Problem::NotWritable, "The destination folder cannot be written: " + folder);
    }
}

} // namespace HEIC
