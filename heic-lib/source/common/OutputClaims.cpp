#include "common/OutputClaims.hpp"

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace HEIC {

namespace {

struct Record {
    std::size_t owners = 0;
    std::optional<FileIdentity> replaceable;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, Record> records;
};

// Shared by every converter of the process, since two of them may write into one folder at once.
Registry& Shared() {
    static Registry registry;
    return registry;
}

// Outputs committed on this thread under another name than the one they were made for. Two batches may
// claim one name, so this is not kept with the claim: the thread that commits a file's outputs is the one
// that reports them.
thread_local std::unordered_map<std::string, std::string> writtenAs;

} // namespace

void OutputClaims::Claim(std::string const& path) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const [record, added] = registry.records.try_emplace(path);
    if (added) {
        record->second.replaceable = FileIdentity::At(path);
    }
    ++record->second.owners;
}

void OutputClaims::Release(std::string const& path) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const record = registry.records.find(path);
    if (record != registry.records.end() && --record->second.owners == 0) {
        registry.records.erase(record);
    }
}

bool OutputClaims::IsClaimed(std::string const& path) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    return registry.records.contains(path);
}

std::optional<FileIdentity> OutputClaims::ReplaceableAt(std::string const& path) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const record = registry.records.find(path);
    return record != registry.records.end() ? record->second.replaceable : FileIdentity::At(path);
}

std::string OutputClaims::WrittenAs(std::string const& path) {
    auto const moved = writtenAs.find(path);
    return moved != writtenAs.end() ? moved->second : path;
}

void OutputClaims::RecordWrittenAs(std::string const& path, std::string const& written) {
    writtenAs.insert_or_assign(path, written);
}

} // namespace HEIC
