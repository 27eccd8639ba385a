#pragma once

#include <string>
#include <vector>

// Completes the batch's failure text. The converter names the files whose conversion threw, and at most
// ten of them; files that failed in a way it reports only as progress, and those beyond the tenth, are
// missing from it. Every file that was to be converted and did not report success is a failure, so the
// report can name exactly the files that were not converted.
class FailureReport {
public:
    // The names (one entry per file) of the files that were to be converted and did not report success,
    // less those the failure text already names.
    static std::vector<std::string> UnnamedFailures(std::vector<std::string> const& namesToConvert,
                                                    std::vector<std::string> const& namesSucceeded,
                                                    std::string const& failureText);
};
