#include "common/FileNotes.hpp"

#include "HEIC/Task.hpp"

#include <algorithm>

namespace HEIC {

namespace {

thread_local FileNotes* collecting = nullptr;

} // namespace

FileNotes::FileNotes() : outer(collecting) {
    collecting = this;
}

FileNotes::~FileNotes() {
    collecting = outer;
}

void FileNotes::Add(std::string const& fileName, std::string const& note) {
    Task::Log(fileName + " - " + note);
    if (collecting != nullptr &&
        std::find(collecting->notes.begin(), collecting->notes.end(), note) == collecting->notes.end()) {
        collecting->notes.push_back(note);
    }
}

} // namespace HEIC
