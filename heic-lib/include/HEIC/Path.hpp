#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace HEIC {

// A path text parsed once into its full text, its name (after the last "/", or the whole text when there
// is none) and its extension (after the last "." of the name), with the file operations the converters
// need. Nothing is normalised and nothing is checked against the file system.
class Path {
public:
    Path();
    Path(std::string path);
    Path(Path const& other);
    Path& operator=(Path const& other);
    virtual ~Path();

    std::string GetPath() const;
    std::string GetName() const;
    std::string GetExtension() const;

    // Whole seconds since the epoch; 0 when the file cannot be examined.
    std::int64_t CreationTime() const;
    std::int64_t ModificationTime() const;
    // Errors are ignored: a missing file keeps nothing.
    void SetCreationTime(std::int64_t time) const;
    void SetModificationTime(std::int64_t time) const;

    // Copies the bytes of this file to the destination, creating or truncating it; false when either
    // file cannot be opened or a byte could not be read or written.
    bool CopyTo(Path const& destination) const;
    // Deletes the file when the path is not empty; the result is ignored.
    void Remove() const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

// The text after the last "/" or "\", or the whole text when it has neither.
std::string FileNameOf(std::string const& path);

} // namespace HEIC
