#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the temporary directory, removed with everything in it at the end of the test.
class TestFolder {
public:
    TestFolder();
    TestFolder(TestFolder const&) = delete;
    TestFolder& operator=(TestFolder const&) = delete;
    ~TestFolder();

    std::filesystem::path const& Path() const { return path; }
    // Writes a file (and the folders above it) with the given bytes; returns its path.
    std::filesystem::path Write(std::string const& relative, std::string const& bytes = "x") const;
    std::filesystem::path MakeFolder(std::string const& relative) const;

private:
    std::filesystem::path path;
};
