#include "DestinationCheck.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Symbolic links and ".." resolved, so that two spellings of one folder compare equal.
fs::path Resolved(fs::path const& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : resolved;
}

// The same folder by path or, where both exist, by device and inode: a bind mount or a second path to one
// folder is that folder. A file that is a symbolic link lies in its target's folder.
bool IsFolderOf(fs::path const& folder, std::string const& file) {
    fs::path const parent = Resolved(file).parent_path();
    std::error_code error;
    return parent == folder || fs::equivalent(parent, folder, error);
}

bool HoldsAnyOf(fs::path const& folder, std::vector<std::string> const& files) {
    return std::any_of(files.begin(), files.end(),
                       [&folder](std::string const& file) { return IsFolderOf(folder, file); });
}

std::optional<std::string> Create(fs::path const& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return "Cannot create the destination folder " + folder.string() + ": " + error.message();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DestinationCheck::Refusal(std::string const& destination,
                                                     std::vector<std::string> const& files, Rules rules) {
    fs::path const folder = Resolved(destination);
    if (HoldsAnyOf(folder, files)) {
        return "Please select a destination folder that does not contain any of the files to convert.";
    }
    std::error_code error;
    fs::file_status const status = fs::status(folder, error);
    if (!fs::exists(status)) {
        if (!rules.createWhenMissing) {
            return "The destination folder does not exist: " + destination + " (--mkdir creates it)";
        }
        return rules.dryRun ? std::nullopt : Create(folder);
    }
    if (!fs::is_directory(status)) {
        return "The destination is not a folder: " + destination;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "The destination folder cannot be written: " + destination;
    }
    return std::nullopt;
}

bool DestinationCheck::IsRefused(std::string const& destination, std::vector<std::string> const& files,
                                 Rules rules, std::ostream& err) {
    std::optional<std::string> const refusal = Refusal(destination, files, rules);
    if (refusal) {
        err << "heicconv: " << *refusal << std::endl;
    }
    return refusal.has_value();
}
