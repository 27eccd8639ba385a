/*
 * Builds a temporary tree for one test and fingerprints files so that a later state can be
 * compared with an earlier one. Sources must be added before the baseline checksums are taken, or
 * the new files show up as differences.
 */
#include "BatchFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

BatchFolder::BatchFolder() {
    std::string pattern = (fs::temp_directory_path() / "heic-reliability-XXXXXX").string();
    // mkdtemp fills in the X's in place, so root can be taken from pattern only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Cannot create a test folder");
    }
    root = pattern;
    fs::create_directory(Sources());
    fs::create_directory(Out());
}

BatchFolder::~BatchFolder() {
    std::error_code ignored;
    // A test may have taken away write permission on out/, which would stop remove_all from
    // deleting its entries.
    fs::permissions(Out(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

fs::path BatchFolder::AddSource(std::string const& corpusFile, std::string const& name) {
    fs::path const source = CorpusFile(corpusFile);
    if (!fs::exists(source)) {
        return {};
    }
    fs::path const copy = Sources() / name;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    // Corpus files are read-only; the copies are the user's own files.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    return copy;
}

std::map<std::string, std::uint64_t> BatchFolder::SourceChecksums() const {
    std::map<std::string, std::uint64_t> sums;
    for (auto const& entry : fs::directory_iterator(Sources())) {
        sums[entry.path().filename().string()] = Checksum(entry.path());
    }
    return sums;
}

std::set<std::string> BatchFolder::OutputNames() const {
    std::set<std::string> names;
    std::error_code missing;
    // With the error code, a vanished out/ yields an empty set instead of an exception.
    for (auto const& entry : fs::directory_iterator(Out(), missing)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

fs::path CorpusFile(std::string const& relative) {
    return fs::path(HEIC_CORPUS_DIR) / relative;
}

// FNV-1a over the whole file: enough to see any byte of a source change.
std::uint64_t Checksum(fs::path const& file) {
    std::ifstream stream(file, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;
    // A file that cannot be opened hashes like an empty one, to the starting value.
    for (std::istreambuf_iterator<char> it(stream), end; it != end; ++it) {
        hash = (hash ^ static_cast<unsigned char>(*it)) * 1099511628211ull;
    }
    return hash;
}
