#include "InputCollector.hpp"

#include "HEIC/CompatibleExtensions.hpp"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsCompatibleFile(fs::path const& path) {
    std::string const extension = path.extension().string();
    return !extension.empty() && InputCollector::IsCompatibleExtension(extension.substr(1));
}

// The folder's compatible files, sorted so that repeated runs hand the files out in the same order.
// Symbolic links to folders are not followed, so a link back up the tree cannot loop.
std::vector<fs::path> FilesInFolder(fs::path const& folder) {
    std::vector<fs::path> files;
    for (fs::directory_entry const& entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        std::error_code error;
        if (entry.is_regular_file(error) && IsCompatibleFile(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<fs::path> FilesFor(fs::path const& path) {
    std::error_code error;
    fs::file_status const status = fs::status(path, error);
    if (!fs::exists(status)) {
        throw InputCollector::MissingInput(path.string());
    }
    if (fs::is_directory(status)) {
        return FilesInFolder(path);
    }
    return {path};
}

} // namespace

InputCollector::MissingInput::MissingInput(std::string const& path)
    : std::runtime_error("No such file or folder: " + path) {}

bool InputCollector::IsCompatibleExtension(std::string const& extension) {
    return HEIC::IsCompatibleExtension(extension);
}

std::vector<std::string> InputCollector::Collect(std::vector<std::string> const& paths) {
    std::vector<std::string> files;
    // A file named twice, or named and also found in a named folder, is converted once.
    std::set<fs::path> seen;
    // Absolute paths: the converter takes a file's name from the text after its last slash.
    for (std::string const& path : paths) {
        for (fs::path const& file : FilesFor(fs::absolute(path).lexically_normal())) {
            if (seen.insert(fs::weakly_canonical(file)).second) {
                files.push_back(file.string());
            }
        }
    }
    return files;
}

std::optional<std::vector<std::string>>
InputCollector::CollectReporting(std::vector<std::string> const& paths, std::ostream& err) {
    try {
        return Collect(paths);
    } catch (MissingInput const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return std::nullopt;
    }
}
