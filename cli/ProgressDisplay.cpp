/*
 * Draws a batch's progress as a redrawn bar or as plain lines, according to the style. Update and
 * UpdateFile feed the tracker first and then draw from its totals, while Note and Problem go
 * through Above, which lifts the bar out of the way and puts it back. The public calls that change
 * state or print take the mutex, which is not recursive, so the private helpers rely on the caller
 * holding it. barShown tells whether the cursor stands on a bar that must be cleared or ended
 * first.
 */
#include "ProgressDisplay.hpp"

#include "HEIC/ProgressTexts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

constexpr std::size_t barWidth = 24;
// Clears from the cursor to the end of the line, so a shorter redraw leaves nothing of the longer one.
constexpr char const* clearToEnd = "\x1b[K";

// Cuts UTF-8 text to at most the given number of characters, never inside a character.
std::string Fitted(std::string const& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Only bytes that start a character are counted, and the cut falls where one too many
        // would start. With a limit of 2, "aéb" (4 bytes) is cut at byte 3 and leaves "aé"; a
        // limit of 0 leaves nothing.
        if (startsCharacter && count++ == characters) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string Bar(double fraction) {
    // Rounds down, so the bar is full only at 1.0: 0.99 gives 23 of 24 cells. The fraction must
    // lie between 0 and 1, or the fill would run over the closing bracket.
    auto const filled = static_cast<std::size_t>(fraction * barWidth);
    std::string bar(barWidth + 2, '-');
    bar.front() = '[';
    bar.back() = ']';
    bar.replace(1, filled, filled, '#');
    return bar;
}

std::string RemainingText(ProgressDisplay::BarState const& state) {
    // Without progress there is no rate to extrapolate from, and the division below would be by
    // zero.
    if (state.fraction <= 0.0) {
        return "--:--";
    }
    // Assumes the rest runs at the average pace so far: 30 seconds at 0.25 give 30 * 0.75 / 0.25 =
    // 90, shown as "1:30".
    double const remaining = state.elapsed.count() * (1.0 - state.fraction) / state.fraction;
    return ProgressDisplay::DurationText(std::chrono::seconds(std::llround(remaining)));
}

} // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, std::ostream& err, Style style, std::size_t total,
                                 std::size_t terminalColumns)
    : out(out), err(err), style(style), columns(terminalColumns), start(std::chrono::steady_clock::now()),
      tracker(total) {}

std::string ProgressDisplay::DurationText(std::chrono::seconds duration) {
    long long const seconds = duration.count();
    char text[32];
    if (seconds >= 3600) {
        // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

std::string ProgressDisplay::BarLine(BarState const& state, std::size_t columns) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(state.fraction * 100.0));
    std::string const line = Bar(state.fraction) + " " + percent + "  " + std::to_string(state.finished) +
                             "/" + std::to_string(state.total) + " files  " + DurationText(state.elapsed) +
                             " elapsed  " + RemainingText(state) + " left  " + state.message;
    // One column spare: writing into the last one makes some terminals wrap.
    return Fitted(line, columns > 1 ? columns - 1 : 0);
}

void ProgressDisplay::Update(double increment, std::string const& message) {
    std::lock_guard lock(mutex);
    tracker.Add(increment, message);
    latestMessage = message;
    if (style == Style::Bar) {
        DrawBar();
    }
}

void ProgressDisplay::UpdateFile(HEIC::Converter::FileReport const& file) {
    std::lock_guard lock(mutex);
    // The file is counted in every style, Quiet too, since Tracker() hands these totals to
    // callers.
    ProgressTracker::Report const report = tracker.AddFile(file);
    if (report.outcome == ProgressTracker::Outcome::Running) {
        return;
    }
    if (style == Style::Bar) {
        // Above the bar, each under the file's name, since the bar shows no file lines.
        for (std::string const& note : file.notes) {
            Above(out, HEIC::ProgressTexts::Message(report.fileName, note));
        }
        DrawBar();
    } else if (style == Style::Lines && !report.fileName.empty()) {
        // The tracker has already counted this file, so the first one to end in a batch of 5
        // prints "[1/5]".
        out << "[" << tracker.FilesFinished() << "/" << tracker.Total() << "] "
            << HEIC::ProgressTexts::Message(report.fileName, report.status) << std::endl;
        for (std::string const& note : file.notes) {
            out << "    " << note << std::endl;
        }
    }
}

void ProgressDisplay::Note(std::string const& text) {
    std::lock_guard lock(mutex);
    if (style != Style::Quiet) {
        Above(out, text);
    }
}

void ProgressDisplay::Problem(std::string const& text) {
    std::lock_guard lock(mutex);
    Above(err, text);
}

void ProgressDisplay::Above(std::ostream& stream, std::string const& text) {
    if (barShown) {
        // The bar is on out even when the text goes to err, so it is cleared there, and flushed
        // before the other stream writes.
        out << "\r" << clearToEnd << std::flush;
    }
    stream << text << std::endl;
    if (barShown) {
        DrawBar();
    }
}

void ProgressDisplay::Complete() {
    std::lock_guard lock(mutex);
    if (style != Style::Bar) {
        return;
    }
    std::size_t const total = tracker.Total();
    // Capped at the total so that the unsigned subtraction below cannot wrap. Files that never
    // reported success count as failed: 7 successes of 10 give "7 converted, 3 failed".
    std::size_t const converted = std::min(tracker.FilesSucceeded(), total);
    DrawBar({1.0, total, total, Elapsed(),
             std::to_string(converted) + " converted, " + std::to_string(total - converted) + " failed"});
}

void ProgressDisplay::Finish() {
    std::lock_guard lock(mutex);
    if (barShown) {
        out << std::endl;
        // A second call adds no empty line, and later problems print without redrawing the bar.
        barShown = false;
    }
}

void ProgressDisplay::DrawBar() {
    DrawBar({tracker.Fraction(), tracker.FilesFinished(), tracker.Total(), Elapsed(), latestMessage});
}

void ProgressDisplay::DrawBar(BarState const& state) {
    out << "\r" << BarLine(state, columns) << clearToEnd << std::flush;
    barShown = true;
}

std::chrono::seconds ProgressDisplay::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
}
