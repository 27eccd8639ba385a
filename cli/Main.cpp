#include "BatchCommand.hpp"
#include "CommandLine.hpp"
#include "InfoCommand.hpp"
#include "ThumbnailCommand.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace {

constexpr std::size_t defaultColumns = 80;

bool OnTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

std::size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return defaultColumns;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine::Result const parsed = CommandLine::Parse(argc, argv, std::cout, std::cerr);
    if (!parsed.options) {
        return parsed.exitStatus;
    }
    Options const& options = *parsed.options;
    switch (options.mode) {
    case Options::Mode::Info:
        return InfoCommand::Run(options, std::cout, std::cerr);
    case Options::Mode::Thumbnail:
        return ThumbnailCommand::Run(options, std::cout, std::cerr);
    case Options::Mode::Convert:
        break;
    }
    ProgressDisplay::Style const style =
        OnTerminal() ? ProgressDisplay::Style::Bar : ProgressDisplay::Style::Lines;
    return BatchCommand(options, style, TerminalColumns(), std::cout, std::cerr).Run();
}
