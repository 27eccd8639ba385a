#pragma once

#include "HEIC/Converter.hpp"

#include <cstddef>
#include <string>
#include <vector>

// Adds up the converter's reports of one batch. Progress comes in increments in percent of one file with a
// message made of the file's name and a fixed status text, which give the overall fraction; the end of each
// file comes in its file report, which counts it (a file of several pictures is one file) as converted or
// failed under the name its last message gives. Some failures (of videos, and a few at the end of an image
// conversion) are never named in the batch's failure text, so this is where heicconv learns about them.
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
    // A file's report: at its end (converted, failed, or cancelled once started, which counts as failed),
    // the file is counted and its last message returned with the outcome (a failure whose message says
    // nothing of it gets the failed image status); otherwise the outcome is Running.
    Report AddFile(HEIC::Converter::FileReport const& file);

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
