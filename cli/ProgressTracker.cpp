#include "ProgressTracker.hpp"

#include "HEIC/ProgressTexts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

using namespace HEIC::ProgressTexts;

constexpr std::array<std::string_view, 2> successTexts{videoSucceeded, imageSucceeded};
constexpr std::array<std::string_view, 3> failureTexts{videoFailed, imageFailed, jpegInputFailed};

// A status may carry notes in parentheses after its fixed text, such as " (HDR converted to SDR)", one
// after the other.
template <std::size_t N>
bool IsOneOf(std::string const& status, std::array<std::string_view, N> const& texts) {
    std::string_view text = status;
    while (std::find(texts.begin(), texts.end(), text) == texts.end()) {
        std::size_t const note = text.rfind(" (");
        if (note == std::string_view::npos || !text.ends_with(')')) {
            return false;
        }
        text = text.substr(0, note);
    }
    return true;
}

} // namespace

ProgressTracker::ProgressTracker(std::size_t total) : total(total) {}

ProgressTracker::Report ProgressTracker::Parse(std::string const& message) {
    // File names may contain the separator themselves; the status texts never do.
    std::size_t const split = message.rfind(separator);
    if (split == std::string::npos) {
        return {"", message, Outcome::Running};
    }
    Report report{message.substr(0, split), message.substr(split + separator.size()), Outcome::Running};
    if (IsOneOf(report.status, successTexts)) {
        report.outcome = Outcome::Succeeded;
    } else if (IsOneOf(report.status, failureTexts)) {
        report.outcome = Outcome::Failed;
    }
    return report;
}

ProgressTracker::Report ProgressTracker::Add(double increment, std::string const& message) {
    // A video without a frame count makes the engine's fraction meaningless; such reports move nothing.
    if (std::isfinite(increment)) {
        percent += increment;
    }
    Report report = Parse(message);
    if (report.outcome == Outcome::Succeeded) {
        succeededFiles.push_back(report.fileName);
    } else if (report.outcome == Outcome::Failed) {
        failedFiles.push_back(report.fileName);
    }
    return report;
}

double ProgressTracker::Fraction() const {
    if (total == 0) {
        return 0.0;
    }
    return std::clamp(percent / (100.0 * static_cast<double>(total)), 0.0, 1.0);
}
