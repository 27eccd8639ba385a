#pragma once

#include "ProgressTracker.hpp"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>

// Shows the progress of one batch. On a terminal: one line redrawn in place with a bar, the overall
// percentage, the files finished of the total, the elapsed and the remaining time and the latest message.
// Elsewhere (a pipe, a log file): one line per finished file. Quiet: nothing.
class ProgressDisplay {
public:
    enum class Style { Bar, Lines, Quiet };

    // Progress goes to out, problems to err.
    ProgressDisplay(std::ostream& out, std::ostream& err, Style style, std::size_t total,
                    std::size_t terminalColumns);

    // The converter's progress callback; calls arrive one at a time from worker threads.
    void Update(double increment, std::string const& message);
    // The converter's file callback, called like the progress callback: the end of a file counts it and,
    // in the Lines style, prints its line.
    void UpdateFile(HEIC::Converter::FileReport const& file);
    // A line of its own, such as the notice that the batch is being cancelled; shown in every style but
    // Quiet, without breaking the bar.
    void Note(std::string const& text);
    // A problem worth the user's attention, such as a line of FFmpeg's log; shown in every style, above
    // the bar.
    void Problem(std::string const& text);
    // Draws the bar of a batch that has run to its end: full, every file finished, and how many converted
    // and how many failed, also the failures that the batch reported only in its failure text.
    void Complete();
    // Ends the bar's line, so that what follows starts on a fresh one.
    void Finish();

    ProgressTracker const& Tracker() const { return tracker; }

    struct BarState {
        double fraction = 0.0;
        std::size_t finished = 0;
        std::size_t total = 0;
        std::chrono::seconds elapsed{0};
        std::string message;
    };
    // The bar's line, cut to fit into the given number of columns.
    static std::string BarLine(BarState const& state, std::size_t columns);
    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string DurationText(std::chrono::seconds duration);

private:
    void DrawBar();
    void DrawBar(BarState const& state);
    std::chrono::seconds Elapsed() const;

    void Above(std::ostream& stream, std::string const& text);

    std::ostream& out;
    std::ostream& err;
    Style style;
    std::size_t columns;
    std::chrono::steady_clock::time_point start;
    ProgressTracker tracker;
    std::string latestMessage;
    bool barShown = false;
    std::mutex mutex;
};
