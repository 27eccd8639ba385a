#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Turns the paths named on the command line into the list of files to convert, through the library's walk
// (HEIC::InputFiles), which the desktop window uses as well. A named file is taken as it is; a folder is
// walked recursively and its files are taken when their extension is one the window accepts, in any case.
// Every file appears once, as an absolute path, in the order file managers use.
class InputCollector {
public:
    // Throws MissingInput for a path that names nothing.
    static std::vector<std::string> Collect(std::vector<std::string> const& paths);

    // Collect for a command: a path that names nothing is reported on err, "heicconv: " and the reason,
    // and gives no list, so that the command ends with a usage error.
    static std::optional<std::vector<std::string>> CollectReporting(std::vector<std::string> const& paths,
                                                                    std::ostream& err);

    // The library's HEIC::IsCompatibleExtension: "heic", "heif", "hif", "avif", "mov", "jpg", "jpeg", "png"
    // and "mp4", in any case.
    static bool IsCompatibleExtension(std::string const& extension);

    class MissingInput : public std::runtime_error {
    public:
        explicit MissingInput(std::string const& path);
    };
};
