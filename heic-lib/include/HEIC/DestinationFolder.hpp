#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

// Decides whether a folder may receive the outputs of a batch, for every front end. It must not be a folder
// that holds one of the inputs (converting there could replace a source with its own output), it must exist,
// unless it may be created, and it must be writable.
class DestinationFolder {
public:
    struct Rules {
        bool createWhenMissing = false;
        // A dry run writes nothing, so a folder that would be created is accepted without creating it.
        bool dryRun = false;
    };

    enum class Problem { HoldsAnInput, Missing, NotAFolder, NotWritable, CannotBeCreated };

    class Refused : public std::runtime_error {
    public:
        Refused(Problem problem, std::string const& text);
        Problem WhatIsWrong() const { return problem; }

    private:
        Problem problem;
    };

    // Throws Refused, with the problem and a text naming the folder, when the folder may not receive the
    // outputs of `inputs`. Creates it when the rules allow.
    static void Check(std::string const& folder, std::vector<std::string> const& inputs, Rules rules);

    // Whether the folder holds one of the files, by path or, where both exist, by device and inode: a bind
    // mount or a second path to one folder is that folder. A file that is a symbolic link lies in its
    // target's folder.
    static bool HoldsAnyOf(std::string const& folder, std::vector<std::string> const& files);
};

} // namespace HEIC
