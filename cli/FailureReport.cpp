#include "FailureReport.hpp"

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
    if (failureText.rfind("Failed to convert " + name + ": ", 0) == 0) {
        return 1;
    }
    return Occurrences(failureText, "\n  - " + name + ": ");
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
