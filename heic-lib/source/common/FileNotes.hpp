#pragma once

#include <string>
#include <vector>

namespace HEIC {

// What a conversion changed or left out of the file it works on, said to the person who asked for it: a
// JPEG composed over white, a depth map or a gain map not kept, metadata too large for its segment. The
// converter's worker collects the notes of its file on its own thread; the steps only add to them.
class FileNotes {
public:
    // Collects the notes added on this thread until it is destroyed.
    FileNotes();
    ~FileNotes();
    FileNotes(FileNotes const&) = delete;
    FileNotes& operator=(FileNotes const&) = delete;

    // Adds the note, once, to the file this thread works on, and writes it to the task log under the file's
    // name either way.
    static void Add(std::string const& fileName, std::string const& note);

    std::vector<std::string> const& Notes() const { return notes; }

private:
    std::vector<std::string> notes;
    FileNotes* outer;
};

} // namespace HEIC
