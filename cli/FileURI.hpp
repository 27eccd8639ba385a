#pragma once

#include <optional>
#include <string>

// File managers hand a thumbnailer either a path or a file:// address of a local file.
class FileURI {
public:
    // The path a file:// address names, with its escapes decoded; any other text is a path already and comes
    // back as it stands. No path for an address that is malformed or names a file on another machine.
    static std::optional<std::string> LocalPath(std::string const& argument);
};
