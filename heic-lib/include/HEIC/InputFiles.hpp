#pragma once

#include <string>
#include <vector>

namespace HEIC {

// The files a batch takes from the paths a user named, for every front end. A folder is walked recursively
// (symbolic links to folders are not followed, so a link back up the tree cannot loop) and its regular files
// with a compatible extension, in any case, are taken in the order file managers list them. Every file
// appears once, as an absolute path, however often and by whatever path it was named.
class InputFiles {
public:
    // How a named file (not a folder) is taken.
    enum class NamedFiles {
        // As it is, whatever its extension: the user named it on purpose.
        AsTheyAre,
        // Like a folder's files, by extension and only when regular: a drop carries whatever was selected.
        LikeFolderFiles,
    };

    struct Found {
        std::vector<std::string> files;
        // Named paths that name nothing, absolute.
        std::vector<std::string> missing;
        // Paths with a compatible extension that are no regular file (a folder named x.heic, a socket).
        std::vector<std::string> unusable;
    };

    static Found Collect(std::vector<std::string> const& paths, NamedFiles named);

    // What two paths of one file have in common: the absolute path with symbolic links and ".." resolved
    // (as far as it exists).
    static std::string Identity(std::string const& path);

    // File-manager order: runs of digits by their value (IMG_2 before IMG_10), letters regardless of case.
    static bool NaturallyBefore(std::string const& first, std::string const& second);
};

} // namespace HEIC
