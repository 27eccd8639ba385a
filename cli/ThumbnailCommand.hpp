#pragma once

#include "Options.hpp"

#include <iosfwd>

// Writes the small thumbnail that the desktop window's list shows for a photo or a video into the destination
// folder and prints its path. Returns the exit status.
class ThumbnailCommand {
public:
    static int Run(Options const& options, std::ostream& out, std::ostream& err);
};
