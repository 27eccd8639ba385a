#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Adds up the converter's progress reports of one batch. The converter reports increments in percent of
// one file with a message made of the file's name and a fixed status text; the tracker keeps the overall
// fraction, which files have finished and which of them reported a failure. Some failures (of videos, and
// a few at the end of an image conversion) are only ever reported this way, never in the batch's failure
// text, so this is where heicconv learns about them.
class ProgressTracker {
public:
    enum class Outcome { Running, Succeeded, Failed };

    struct Report {
        std::string fileName;
        std::string status;
        Outcome outcome = Outcome::Running;
    };

    // total: the number of files the counting call said would be converted.
    explicit ProgressTracker(std::size_t total);

    Report Add(double increment, std::string const& message);

    // From 0 to 1.
    double Fraction() const;
    std::size_t Total() const { return total; }
    std::size_t FilesFinished() const { return succeededFiles.size() + failedFiles.size(); }
    std::size_t FilesSucceeded() const { return succeededFiles.size(); }
    std::vector<std::string> const& SucceededFiles() const { return succeededFiles; }
    // Names of the files that reported a failure, in the order they did.
    std::vector<std::string> const& FailedFiles() const { return failedFiles; }

    static Report Parse(std::string const& message);

private:
    std::size_t total;
    double percent = 0.0;
    std::vector<std::string> succeededFiles;
    std::vector<std::string> failedFiles;
};
