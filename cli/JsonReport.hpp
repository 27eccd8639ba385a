#pragma once

#include <HEIC/Converter.hpp>

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// heicconv's output for scripts and file-manager actions: one JSON object per line for each file as it
// ends (its source, state, outputs, reason, notes and seconds), then one summary object of the batch.
class JsonReport {
public:
    // sources: the batch's files in the order the converter numbers them.
    JsonReport(std::ostream& out, std::vector<std::string> sources);

    // The converter's file callback; calls arrive one at a time from worker threads.
    void UpdateFile(HEIC::Converter::FileReport const& file);
    // The summary line: the files of the batch and how many converted, failed and were cancelled.
    void Finish(bool cancelled);

    // The JSON line of one ended file, seconds after it started.
    static std::string FileLine(std::string const& source, HEIC::Converter::FileReport const& file,
                                double seconds);

private:
    std::ostream& out;
    std::vector<std::string> const sources;
    std::chrono::steady_clock::time_point const start;
    std::map<std::size_t, std::chrono::steady_clock::time_point> started;
    std::map<std::string, std::size_t> counts;
    std::mutex mutex;
};
