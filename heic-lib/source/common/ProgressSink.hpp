#pragma once

#include <string>

namespace HEIC {

// What a conversion step tells its driver about the file it works on, and asks it: the steps report
// progress and look for a cancellation, and need nothing else of the converter that runs them.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    // increment is the file's progress in percent since its last report; message names the file and
    // what is being done to it.
    virtual void ReportProgress(double increment, std::string const& message) = 0;
    virtual bool IsCancelled() const = 0;
};

} // namespace HEIC
