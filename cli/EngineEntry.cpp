/*
 * Hands the options to the command their mode names and returns its exit status; a conversion also
 * gets a progress style and width, both taken from the process's standard output and not from out.
 */
#include "EngineEntry.hpp"

#include "BatchCommand.hpp"
#include "ExitStatus.hpp"
#include "InfoCommand.hpp"
#include "ThumbnailCommand.hpp"
#include "VersionText.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <ostream>

namespace {

constexpr std::size_t defaultColumns = 80;

bool OnTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

std::size_t TerminalColumns() {
    winsize size{};
    // The call fails when standard output is not a terminal, and a terminal may report 0 columns;
    // both cases give 80.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return defaultColumns;
}

} // namespace

extern "C" int HeicconvRunEngine(Options const& options, std::ostream& out, std::ostream& err) {
    switch (options.mode) {
    case Options::Mode::Version:
        out << LibraryVersionText() << std::endl;
        return ExitStatus::Success;
    case Options::Mode::Info:
        return InfoCommand::Run(options, out, err);
    case Options::Mode::Thumbnail:
        return ThumbnailCommand::Run(options, out, err);
    case Options::Mode::Convert:
        break;
    }
    ProgressDisplay::Style const style =
        OnTerminal() ? ProgressDisplay::Style::Bar : ProgressDisplay::Style::Lines;
    return BatchCommand(options, style, TerminalColumns(), out, err).Run();
}
