/*
 * Writes a batch's results as JSON lines. UpdateFile notes when each file was first reported,
 * counts its final state and writes its line; Finish then writes the totals from those counts, so
 * it belongs after the last file report. Both hold the mutex, which guards the start times, the
 * counts and the stream.
 */
#include "JsonReport.hpp"

#include <nlohmann/json.hpp>

#include <ostream>
#include <utility>

namespace {

using State = HEIC::Converter::FileReport::State;

std::string StateName(State state) {
    switch (state) {
    case State::Converting:
        return "converting";
    case State::Converted:
        return "converted";
    case State::Failed:
        return "failed";
    case State::Cancelled:
        return "cancelled";
    case State::Skipped:
        return "skipped";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "failed";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

JsonReport::JsonReport(std::ostream& out, std::vector<std::string> sources)
    : out(out), sources(std::move(sources)), start(std::chrono::steady_clock::now()) {}

void JsonReport::UpdateFile(HEIC::Converter::FileReport const& file) {
    std::lock_guard lock(mutex);
    auto const now = std::chrono::steady_clock::now();
    // Keeps the time of the first report, since try_emplace leaves an existing entry alone. A file
    // whose first report is also its last shows close to 0 seconds.
    started.try_emplace(file.index, now);
    // A file cancelled before it started never ran: it is counted in the summary only.
    if (file.state == State::Cancelled && !file.HasEnded()) {
        ++counts["cancelled"];
        return;
    }
    if (!file.HasEnded() && file.state != State::Skipped) {
        return;
    }
    ++counts[StateName(file.state)];
    // An index beyond the list still gets its line, with an empty source.
    std::string const source = file.index < sources.size() ? sources[file.index] : std::string();
    out << FileLine(source, file, SecondsSince(started[file.index])) << std::endl;
}

void JsonReport::Finish(bool cancelled) {
    std::lock_guard lock(mutex);
    // A state that never occurred reads as 0, because operator[] creates the missing count.
    // "files" is the size of the batch, not the sum of the counts.
    nlohmann::json const summary = {{"summary",
                                     {{"files", sources.size()},
                                      {"converted", counts["converted"]},
                                      {"failed", counts["failed"]},
                                      {"cancelled", counts["cancelled"]},
                                      {"skipped", counts["skipped"]},
                                      {"batchCancelled", cancelled},
                                      {"seconds", SecondsSince(start)}}}};
    out << summary.dump() << std::endl;
}

std::string JsonReport::FileLine(std::string const& source, HEIC::Converter::FileReport const& file,
                                 double seconds) {
    // Starts as an explicit array, so a file without outputs gives [] rather than null.
    nlohmann::json outputs = nlohmann::json::array();
    if (!file.output.empty()) {
        outputs.push_back(file.output);
    }
    for (std::string const& other : file.otherOutputs) {
        outputs.push_back(other);
    }
    nlohmann::json const line = {{"source", source},    {"state", StateName(file.state)},
                                 {"outputs", outputs},  {"reason", file.reason},
                                 {"notes", file.notes}, {"seconds", seconds}};
    // Names that are not UTF-8 come out with replacement characters instead of failing the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
