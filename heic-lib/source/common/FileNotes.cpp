/*
 * Keeps the collectors of each thread as a stack linked through outer, where Add reaches the
 * innermost one. A process-wide map from number to collector lets other threads reach one through
 * AddTo. Both ways end in Keep, which drops a note already held.
 */
#include "common/FileNotes.hpp"

#include "HEIC/Task.hpp"

#include <algorithm>
#include <atomic>
#include <map>

namespace HEIC {

namespace {

thread_local FileNotes* collecting = nullptr;

std::atomic<std::uint64_t> lastNumber = 0;

// The collectors by number, for the threads that add to one they do not run on.
std::mutex collectorsMutex;
std::map<std::uint64_t, FileNotes*> collectors;

} // namespace

FileNotes::FileNotes() : outer(collecting), number(++lastNumber) {
    collecting = this;
    std::lock_guard const lock(collectorsMutex);
    collectors.emplace(number, this);
}

FileNotes::~FileNotes() {
    {
        std::lock_guard const lock(collectorsMutex);
        collectors.erase(number);
    }
    // Right only when the collectors of a thread are destroyed on it in reverse order of their
    // construction.
    collecting = outer;
}

void FileNotes::Add(std::string const& fileName, std::string const& note) {
    Task::Log(fileName + " - " + note);
    if (collecting != nullptr) {
        collecting->Keep(note);
    }
}

std::uint64_t FileNotes::CurrentNumber() {
    return collecting != nullptr ? collecting->number : 0;
}

void FileNotes::AddTo(std::uint64_t number, std::string const& note) {
    // Held until Keep returns: the destructor needs this lock to erase its entry, so the collector
    // cannot go away while a note is being added.
    std::lock_guard const lock(collectorsMutex);
    auto const found = collectors.find(number);
    if (found != collectors.end()) {
        found->second->Keep(note);
    }
}

std::vector<std::string> FileNotes::Notes() const {
    std::lock_guard const lock(mutex);
    return notes;
}

void FileNotes::Keep(std::string const& note) {
    std::lock_guard const lock(mutex);
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) {
        notes.push_back(note);
    }
}

} // namespace HEIC
