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

// A status may carry notes in parentheses after its fixed text, such as " (HDR converted to SDR)" or the
// other outputs of a file of several pictures.
template <std::size_t N>
bool IsOneOf(std::string const& status, std::array<std::string_view, N> const& texts) {
    std::string_view const text = status;
    return std::any_of(texts.begin(), texts.end(), [text](std::string_view fixed) {
        std::string_view const notes = text.substr(std::min(fixed.size(), text.size()));
        return text.starts_with(fixed) &&
               (notes.empty() || (notes.starts_with(" (") && notes.ends_with(')')));
    });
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
    return Parse(message);
}

ProgressTracker::Report ProgressTracker::AddFile(HEIC::Converter::FileReport const& file) {
    using State = HEIC::Converter::FileReport::State;
    Report report = Parse(file.message);
    if (!file.HasEnded()) {
        report.outcome = Outcome::Running;
    } else if (file.state == State::Converted) {
        report.outcome = Outcome::Succeeded;
        succeededFiles.push_back(report.fileName);
    } else {
        // A file that failed while its last message still said it was converting gets the status of a
        // failed image: the steps that fail without a status of their own are those of images.
        if (report.outcome != Outcome::Failed) {
            report.status = imageFailed;
        }
        report.outcome = Outcome::Failed;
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
