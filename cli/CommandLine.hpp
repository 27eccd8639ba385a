#pragma once

#include "Options.hpp"

#include <iosfwd>
#include <optional>

// Reads heicconv's arguments into an Options record. Help, version and usage errors end the run right
// here: they are printed and Parse hands back the exit status instead of options.
class CommandLine {
public:
    struct Result {
        std::optional<Options> options;
        int exitStatus = 0;
    };

    static Result Parse(int argc, char const* const* argv, std::ostream& out, std::ostream& err);
};
