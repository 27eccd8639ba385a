#include "HEIC/InputFiles.hpp"

#include "HEIC/CompatibleExtensions.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace HEIC {

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

int Folded(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

// The run of digits at `position`, without its leading zeros; moves `position` past it.
std::string_view DigitRun(std::string_view text, std::size_t& position) {
    std::size_t const start = position;
    while (position < text.size() && IsDigit(text[position])) {
        ++position;
    }
    std::string_view run = text.substr(start, position - start);
    run.remove_prefix(std::min(run.find_first_not_of('0'), run.size()));
    return run;
}

// Negative, zero or positive as first comes before, with or after second in natural order.
int NaturalComparison(std::string_view first, std::string_view second) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < first.size() && j < second.size()) {
        if (IsDigit(first[i]) && IsDigit(second[j])) {
            std::string_view const a = DigitRun(first, i);
            std::string_view const b = DigitRun(second, j);
            if (a.size() != b.size()) {
                return a.size() < b.size() ? -1 : 1;
            }
            if (int const order = a.compare(b); order != 0) {
                return order;
            }
            continue;
        }
        if (Folded(first[i]) != Folded(second[j])) {
            return Folded(first[i]) - Folded(second[j]);
        }
        ++i;
        ++j;
    }
    return (i < first.size()) - (j < second.size());
}

bool HasCompatibleExtension(fs::path const& path) {
    std::string const extension = path.extension().string();
    return !extension.empty() && IsCompatibleExtension(extension.substr(1));
}

bool IsRegularFile(fs::path const& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Takes a file found in a folder or named like one: a regular file with a compatible extension.
void TakeLikeFolderFile(fs::path const& path, std::vector<fs::path>& files, InputFiles::Found& found) {
    if (!HasCompatibleExtension(path)) {
        return;
    }
    if (IsRegularFile(path)) {
        files.push_back(path);
    } else {
        found.unusable.push_back(path.string());
    }
}

std::vector<fs::path> FilesInFolder(fs::path const& folder, InputFiles::Found& found) {
    std::vector<fs::path> files;
    for (fs::directory_entry const& entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        TakeLikeFolderFile(entry.path(), files, found);
    }
    std::sort(files.begin(), files.end(), [](fs::path const& first, fs::path const& second) {
        return InputFiles::NaturallyBefore(first.string(), second.string());
    });
    return files;
}

std::vector<fs::path> FilesFor(fs::path const& path, InputFiles::NamedFiles named, InputFiles::Found& found) {
    std::error_code error;
    fs::file_status const status = fs::status(path, error);
    if (!fs::exists(status)) {
        found.missing.push_back(path.string());
        return {};
    }
    if (fs::is_directory(status)) {
        return FilesInFolder(path, found);
    }
    if (named == InputFiles::NamedFiles::AsTheyAre) {
        return {path};
    }
    std::vector<fs::path> files;
    TakeLikeFolderFile(path, files, found);
    return files;
}

} // namespace

InputFiles::Found InputFiles::Collect(std::vector<std::string> const& paths, NamedFiles named) {
    Found found;
    // A file named twice, or named and also found in a named folder, is taken once.
    std::set<std::string> seen;
    // Absolute paths: the converter takes a file's name from the text after its last slash.
    for (std::string const& path : paths) {
        for (fs::path const& file : FilesFor(fs::absolute(path).lexically_normal(), named, found)) {
            if (seen.insert(Identity(file.string())).second) {
                found.files.push_back(file.string());
            }
        }
    }
    return found;
}

std::string InputFiles::Identity(std::string const& path) {
    std::error_code error;
    fs::path const absolute = fs::absolute(path, error);
    fs::path const resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).string();
}

bool InputFiles::NaturallyBefore(std::string const& first, std::string const& second) {
    int const order = NaturalComparison(first, second);
    // Names that differ only in case or leading zeros still come in one order.
    return order != 0 ? order < 0 : first < second;
}

} // namespace HEIC
