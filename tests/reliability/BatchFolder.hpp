#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// A folder of its own per test with a sources/ and an out/ folder, removed afterwards, and the checks
// every fault test ends with.
class BatchFolder {
public:
    BatchFolder();
    BatchFolder(BatchFolder const&) = delete;
    BatchFolder& operator=(BatchFolder const&) = delete;
    ~BatchFolder();

    std::filesystem::path const& Root() const { return root; }
    std::filesystem::path Sources() const { return root / "sources"; }
    std::filesystem::path Out() const { return root / "out"; }

    // Copies a corpus file into sources/ under the given name; empty when the corpus file is missing.
    std::filesystem::path AddSource(std::string const& corpusFile, std::string const& name);

    // A checksum of every file in sources/, by name.
    std::map<std::string, std::uint64_t> SourceChecksums() const;
    // The names of every file in out/, hidden ones included.
    std::set<std::string> OutputNames() const;

private:
    std::filesystem::path root;
};

std::filesystem::path CorpusFile(std::string const& relative);
std::uint64_t Checksum(std::filesystem::path const& file);
