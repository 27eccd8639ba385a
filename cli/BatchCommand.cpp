/*
 * Runs a batch in two passes through the engine: a first that supplies the number of files, and a
 * second that converts them. Run() ends early on unusable inputs, a refused destination, an
 * exception, a dry run or an empty batch. Otherwise Convert() ties the engine's callbacks to the
 * progress display and the JSON report, watches for a cancel signal, and turns the tracker's
 * record, the failure text and the signal into the last lines and the exit status.
 */
#include "BatchCommand.hpp"

#include "CancelSignal.hpp"
#include "DestinationCheck.hpp"
#include "ExitStatus.hpp"
#include "FFmpegLogRelay.hpp"
#include "FailureReport.hpp"
#include "InputCollector.hpp"
#include "JsonReport.hpp"

#include "HEIC/OutputPath.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {

using Params = HEIC::Converter::ConversionParams;

std::vector<HEIC::Path> PathsOf(std::vector<std::string> const& files) {
    return {files.begin(), files.end()};
}

// The engine's own rule decides; a file it would leave alone has both formats cleared.
bool WillBeConverted(std::string const& file, Params params) {
    // Called for its effect on the two formats, not for the path it makes. params is a copy, so
    // clearing them here leaves the caller's settings as they were for the next file.
    HEIC::MakeOutputPath(file, "", params.imageFormat, params.videoFormat);
    return params.imageFormat != Params::none || params.videoFormat != Params::none;
}

std::vector<std::string> NamesToConvert(std::vector<std::string> const& files, Params const& params) {
    std::vector<std::string> names;
    for (std::string const& file : files) {
        if (WillBeConverted(file, params)) {
            names.push_back(HEIC::Path(file).GetName());
        }
    }
    return names;
}

std::string FilesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

BatchCommand::BatchCommand(Options options, ProgressDisplay::Style style, std::size_t terminalColumns,
                           std::ostream& out, std::ostream& err)
    : options(std::move(options)), style(style), terminalColumns(terminalColumns), out(out), err(err) {}

int BatchCommand::Run() {
    std::optional<std::vector<std::string>> const collected =
        InputCollector::CollectReporting(options.inputs, err);
    if (!collected) {
        return ExitStatus::BadUsage;
    }
    std::vector<std::string> const& files = *collected;
    DestinationCheck::Rules const rules{options.createDestination, options.dryRun};
    // The check takes the collected files, so collecting has to come first.
    if (DestinationCheck::IsRefused(options.destination, files, rules, err)) {
        return ExitStatus::BadUsage;
    }
    std::size_t count = 0;
    try {
        count =
            HEIC::Converter().Convert(PathsOf(files), HEIC::Path(options.destination), options.params, false);
    } catch (std::exception const& error) {
        err << "heicconv: " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
    // Tested before the empty batch, so a dry run that finds nothing prints "0 files would be
    // converted into" the folder, ended by a full stop.
    if (options.dryRun) {
        return PrintDryRun(files, count);
    }
    if (count == 0) {
        if (options.json) {
            JsonReport(out, {}).Finish(false);
        } else if (!options.quiet) {
            out << "Nothing to convert: none of the files is an image or a video of the chosen kinds."
                << std::endl;
        }
        return ExitStatus::Success;
    }
    return Convert(files, count);
}

int BatchCommand::PrintDryRun(std::vector<std::string> const& files, std::size_t count) const {
    out << FilesText(count) << " would be converted into " << options.destination << (count > 0 ? ":" : ".")
        << std::endl;
    for (std::string const& file : files) {
        if (WillBeConverted(file, options.params)) {
            out << "  " << file << std::endl;
        }
    }
    return ExitStatus::Success;
}

int BatchCommand::Convert(std::vector<std::string> const& files, std::size_t count) const {
    HEIC::Converter converter;
    // The JSON lines are all that goes to standard output then.
    ProgressDisplay display(out, err, options.quiet || options.json ? ProgressDisplay::Style::Quiet : style,
                            count, terminalColumns);
    JsonReport json(out, files);
    // FFmpeg speaks of streams it leaves alone and of encoder settings; what matters of it for a file is in
    // that file's line. Its own lines come only when asked for.
    int const mostDetailedLevel = options.verbose ? AV_LOG_WARNING : AV_LOG_QUIET;
    // Declared after display, so it is destroyed first: its sink writes to display and must not
    // outlive it.
    FFmpegLogRelay const log(mostDetailedLevel,
                             [&display](int, std::string const& line) { display.Problem(line); });
    converter.SetProgressCallback(
        [&display](double increment, std::string const& message) { display.Update(increment, message); });
    // The display hears of each file even when it is quiet, because its tracker supplies the
    // success count and names used after the run.
    converter.SetFileCallback([&](HEIC::Converter::FileReport const& file) {
        display.UpdateFile(file);
        if (options.json) {
            json.UpdateFile(file);
        }
    });

    // Kept instead of returning at once, so that the display and the JSON report are still
    // finished after an exception.
    std::optional<std::string> failureText;
    int signal = 0;
    auto const start = std::chrono::steady_clock::now();
    {
        // The callback runs on the watcher thread while Convert() below keeps this one busy.
        // Leaving the block joins the watcher, so no cancel can touch the converter or the display
        // while the results are read. The signal has to be fetched inside, while cancel still
        // exists.
        CancelSignal cancel([&](int) {
            converter.Cancel();
            display.Note("Cancelling: running images finish, running videos stop.");
        });
        try {
            converter.Convert(PathsOf(files), HEIC::Path(options.destination), options.params, true);
        } catch (std::exception const& error) {
            failureText = error.what();
        }
        signal = cancel.Received();
    }
    if (signal == 0) {
        display.Complete();
    }
    display.Finish();
    if (options.json) {
        json.Finish(signal != 0);
    }
    ProgressTracker const& tracker = display.Tracker();
    if (failureText) {
        err << *failureText << std::endl;
    }
    // A cancel outranks failures: the status is 128 plus the signal, 143 for SIGTERM (15), and the
    // unconverted files are not listed one by one.
    if (signal != 0) {
        err << "heicconv: cancelled after converting " << tracker.FilesSucceeded() << " of "
            << FilesText(count) << std::endl;
        return ExitStatus::SignalBase + signal;
    }
    // Each name that comes back gets its own line, and a single one is enough for SomeFailed even
    // when no exception was thrown.
    std::vector<std::string> const unnamed = FailureReport::UnnamedFailures(
        NamesToConvert(files, options.params), tracker.SucceededFiles(), failureText.value_or(""));
    for (std::string const& name : unnamed) {
        err << "Failed to convert " << name << std::endl;
    }
    if (!options.quiet && !options.json) {
        auto const elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        out << "Converted " << tracker.FilesSucceeded() << " of " << FilesText(count) << " into "
            << options.destination << " in " << ProgressDisplay::DurationText(elapsed) << "." << std::endl;
    }
    // Tests whether a failure text is present, not whether it has content, so an exception with an
    // empty message still gives SomeFailed.
    return failureText || !unnamed.empty() ? ExitStatus::SomeFailed : ExitStatus::Success;
}
