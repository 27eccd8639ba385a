#include "FailureReport.hpp"

#include "HEIC/ProgressTexts.hpp"

#include <map>

namespace {

std::size_t Occurrences(std::string const& text, std::string const& pattern) {
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        ++count;
    }
    return count;
}

// How often the converter's failure text names the file: "Failed to convert NAME: ..." for a single
// failure, one "  - NAME: ..." line each for several.
std::size_t TimesNamed(std::string const& failureText, std::string const& name) {
    using namespace HEIC::ProgressTexts;
    std::string single(failedToConvert);
    single.append(name).append(reasonSeparator);
    if (failureText.rfind(single, 0) == 0) {
        return 1;
    }
    std::string listed("\n");
    listed.append(listedFailure).append(name).append(reasonSeparator);
    return Occurrences(failureText, listed);
}

} // namespace

std::vector<std::string> FailureReport::UnnamedFailures(std::vector<std::string> const& namesToConvert,
                                                        std::vector<std::string> const& namesSucceeded,
                                                        std::string const& failureText) {
    // Names rather than paths: progress reports carry only the name, and two folders may hold the same one.
    std::map<std::string, std::size_t> unaccounted;
    for (std::string const& name : namesToConvert) {
        ++unaccounted[name];
    }
    for (std::string const& name : namesSucceeded) {
        if (unaccounted[name] > 0) {
            --unaccounted[name];
        }
    }
    std::vector<std::string> failures;
    for (std::string const& name : namesToConvert) {
        std::size_t& left = unaccounted[name];
        std::size_t const named = TimesNamed(failureText, name);
        while (left > named) {
            failures.push_back(name);
            --left;
        }
    }
    return failures;
}
