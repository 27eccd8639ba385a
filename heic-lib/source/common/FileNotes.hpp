#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace HEIC {

// What a conversion changed or left out of the file it works on, said to the person who asked for it: a
// JPEG composed over white, a depth map or a gain map not kept, metadata too large for its segment. The
// converter's worker collects the notes of its file on its own thread; the steps only add to them. Threads
// that work for the file without being its thread (FFmpeg's own) add through the collector's number.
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

    // The number of the collector of this thread's file, 0 when there is none. Numbers are never reused.
    static std::uint64_t CurrentNumber();
    // Adds the note, once, to the collector of that number while it collects; nothing once it is gone. Any
    // thread may call it.
    static void AddTo(std::uint64_t number, std::string const& note);

    std::vector<std::string> Notes() const;

private:
    void Keep(std::string const& note);

    mutable std::mutex mutex;
    std::vector<std::string> notes;
    FileNotes* outer;
    std::uint64_t number;
};

} // namespace HEIC
