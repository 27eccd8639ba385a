#include "DestinationCheck.hpp"

#include <unistd.h>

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

bool HoldsAnyOf(fs::path const& folder, std::vector<std::string> const& files) {
    for (std::string const& file : files) {
        if (Resolved(fs::path(file).parent_path()) == folder) {
            return true;
        }
    }
    return false;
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
