/*
 * Wraps the library's file walk for the command line: Collect turns a missing path into an
 * exception, and CollectReporting turns that exception into a message and an empty optional.
 */
#include "InputCollector.hpp"

#include "HEIC/CompatibleExtensions.hpp"
#include "HEIC/InputFiles.hpp"

#include <ostream>

InputCollector::MissingInput::MissingInput(std::string const& path)
    : std::runtime_error("No such file or folder: " + path) {}

bool InputCollector::IsCompatibleExtension(std::string const& extension) {
    return HEIC::IsCompatibleExtension(extension);
}

std::vector<std::string> InputCollector::Collect(std::vector<std::string> const& paths) {
    HEIC::InputFiles::Found found = HEIC::InputFiles::Collect(paths, HEIC::InputFiles::NamedFiles::AsTheyAre);
    // One missing path rejects the whole list, even if other paths gave files; only the first
    // missing one is named.
    if (!found.missing.empty()) {
        throw MissingInput(found.missing.front());
    }
    return std::move(found.files);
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
