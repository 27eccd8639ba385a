#pragma once

#include "Options.hpp"
#include "ProgressDisplay.hpp"

#include <iosfwd>
#include <string>
#include <vector>

// Converts the files and folders named on the command line, or with a dry run only says what it would
// convert. Returns the exit status.
class BatchCommand {
public:
    BatchCommand(Options options, ProgressDisplay::Style style, std::size_t terminalColumns,
                 std::ostream& out, std::ostream& err);

    int Run();

private:
    int PrintDryRun(std::vector<std::string> const& files, std::size_t count) const;
    int Convert(std::vector<std::string> const& files, std::size_t count) const;

    Options options;
    ProgressDisplay::Style style;
    std::size_t terminalColumns;
    std::ostream& out;
    std::ostream& err;
};
