#include "common/OutputClaims.hpp"

#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace HEIC {

namespace {

struct Record {
    std::size_t owners = 0;
    std::optional<FileIdentity> replaceable;
    std::string written;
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

} // namespace

void OutputClaims::Claim(std::string const& path) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const [record, added] = registry.records.try_emplace(path);
    if (added) {
        record->second.replaceable = FileIdentity::At(path);
        record->second.written = path;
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
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const record = registry.records.find(path);
    return record != registry.records.end() ? record->second.written : path;
}

void OutputClaims::RecordWrittenAs(std::string const& path, std::string const& written) {
    Registry& registry = Shared();
    std::lock_guard lock(registry.mutex);
    auto const record = registry.records.find(path);
    if (record != registry.records.end()) {
        record->second.written = written;
    }
}

} // namespace HEIC
