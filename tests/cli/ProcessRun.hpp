#pragma once

#include <functional>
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

    // Run for another copy of the program, with entries ("NAME=VALUE") added to the test's environment.
    static ProcessRun RunProgram(std::string const& program, std::vector<std::string> const& arguments,
                                 std::vector<std::string> const& environment = {});

    // Standard output is a pseudo-terminal; onOutput sees everything written so far each time more
    // arrives, and may send the process signals through its id.
    static ProcessRun RunOnTerminal(std::vector<std::string> const& arguments,
                                    std::function<void(int pid, std::string const& outputSoFar)> onOutput);
};
