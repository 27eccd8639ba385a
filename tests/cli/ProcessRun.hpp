#pragma once

#include <string>
#include <vector>

// Runs heicconv as a separate process, the way a script or a user at a terminal would.
struct ProcessRun {
    // 128 + the signal number when the process was ended by a signal.
    int exitStatus = -1;
    std::string out;
    std::string err;

    // Standard output and standard error are plain files, so the program sees no terminal.
    static ProcessRun Run(std::vector<std::string> const& arguments);
};
