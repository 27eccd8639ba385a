#pragma once

#include "Options.hpp"

#include <iosfwd>

// Prints the box tree of an ISO base media file (a HEIC or HEIF photo, a QuickTime or MP4 movie), for
// looking inside a file that does not convert as expected. Returns the exit status.
class InfoCommand {
public:
    static int Run(Options const& options, std::ostream& out, std::ostream& err);
};
