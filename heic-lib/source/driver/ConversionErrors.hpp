#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace HEIC {

// One failed file of a batch: its name and the message of what went wrong.
struct ConversionError {
    std::string name;
    std::string message;
};

// The failures of one batch, appended by the workers and turned into one text once all have ended.
class ConversionErrors {
public:
    // Safe to call from any worker.
    void Add(std::string name, std::string message);
    // Read only after every worker has been joined.
    bool IsEmpty() const;
    // "Failed to convert NAME: MESSAGE" for one failure; for more, the count and the first ten.
    std::string FailureText() const;

private:
    static constexpr std::size_t listedFailures = 10;
    std::mutex mutex;
    std::vector<ConversionError> errors;
};

} // namespace HEIC
