/*
 * Works out how many bytes videos may use, from the text of kernel files under /proc and
 * /sys/fs/cgroup. ForVideos takes the smallest figure it can find and halves it. Reading files is
 * kept apart from parsing: MemAvailableOf and CgroupRoom work on text alone, so they can be run on
 * any sample. A figure that cannot be read becomes an empty optional and drops out of the
 * comparison.
 */
#include "driver/MemoryBudget.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace HEIC {

namespace {

// Above this a v1 control group has no limit: the kernel reports its largest page-aligned number.
constexpr std::uint64_t unlimited = std::uint64_t{1} << 62;

// A file that cannot be opened gives the empty text, which the parsers below treat as having no
// figure.
std::string FileText(std::string const& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Skips leading blanks and stops after the digits, so "  2048 kB" gives 2048. Text that starts
// with a word, such as "max", gives nothing.
std::optional<std::uint64_t> NumberOf(std::string const& text) {
    std::istringstream stream(text);
    std::uint64_t value = 0;
    if (stream >> value) {
        return value;
    }
    return std::nullopt;
}

// The value of the first line of text that starts with key and a space ("inactive_file 123").
std::optional<std::uint64_t> KeyedValue(std::string const& text, std::string const& key) {
    std::istringstream lines(text);
    std::string name;
    std::uint64_t value = 0;
    // Reads pairs of a name and a number, and ends at the first pair that does not fit that form.
    while (lines >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

// The folder of the process's own group in the hierarchy mounted at mount: the path /proc/self/cgroup
// names for v2 ("0::/path") or for v1's memory controller ("N:memory:/path").
std::optional<std::string> GroupFolder(std::string const& mount, bool unified) {
    std::istringstream lines(FileText("/proc/self/cgroup"));
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t const first = line.find(':');
        std::size_t const second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        std::string const controllers = line.substr(first + 1, second - first - 1);
        if ((unified && line.compare(0, first, "0") == 0 && controllers.empty()) ||
            (!unified && controllers == "memory")) {
            // The group's path starts with a slash, so it can be appended as it is:
            // "4:memory:/box" with the mount /sys/fs/cgroup/memory gives
            // /sys/fs/cgroup/memory/box.
            return mount + line.substr(second + 1);
        }
    }
    return std::nullopt;
}

// Tries the usual mount of v2 first, then the place it has when v1 and v2 are mounted side by
// side. An empty memory.max means there is no limit file to read there, so the next mount is
// tried.
std::optional<std::uint64_t> RoomUnderV2() {
    for (std::string const mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (std::optional<std::string> const folder = GroupFolder(mount, true)) {
            std::string const limit = FileText(*folder + "/memory.max");
            if (!limit.empty()) {
                return MemoryBudget::CgroupRoom(limit, FileText(*folder + "/memory.current"),
                                                FileText(*folder + "/memory.stat"));
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RoomUnderV1() {
    std::optional<std::string> const folder = GroupFolder("/sys/fs/cgroup/memory", false);
    if (!folder) {
        return std::nullopt;
    }
    return MemoryBudget::CgroupRoom(FileText(*folder + "/memory.limit_in_bytes"),
                                    FileText(*folder + "/memory.usage_in_bytes"),
                                    FileText(*folder + "/memory.stat"));
}

} // namespace

std::uint64_t MemoryBudget::ForVideos() {
    std::uint64_t available = MemAvailableOf(FileText("/proc/meminfo")).value_or(0);
    for (std::optional<std::uint64_t> const room : {RoomUnderV2(), RoomUnderV1()}) {
        if (room) {
            // Zero here stands for an unknown MemAvailable. Taking the minimum with it would give
            // 0 whatever the group allows, so the group's room is used alone.
            available = available == 0 ? *room : std::min(available, *room);
        }
    }
    // With 8 GiB available and 6 GiB of room in the group, the result is 3 GiB. It is 0 when no
    // figure could be read.
    return available / 2;
}

std::optional<std::uint64_t> MemoryBudget::MemAvailableOf(std::string const& meminfo) {
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("MemAvailable:")) {
            std::optional<std::uint64_t> const kibibytes = NumberOf(line.substr(13));
            if (kibibytes) {
                // The kernel gives this line in units of 1024 bytes: "MemAvailable: 2048 kB"
                // becomes 2097152.
                return *kibibytes * 1024;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> MemoryBudget::CgroupRoom(std::string const& limit, std::string const& usage,
                                                      std::string const& stat) {
    std::optional<std::uint64_t> const limitBytes = NumberOf(limit);
    if (!limitBytes || *limitBytes >= unlimited) {
        return std::nullopt;
    }
    // v1 names the group's own figure total_inactive_file, v2 inactive_file.
    std::uint64_t const inactive =
        KeyedValue(stat, "total_inactive_file").value_or(KeyedValue(stat, "inactive_file").value_or(0));
    std::uint64_t const used = NumberOf(usage).value_or(0);
    // The figures are unsigned and read from separate files at slightly different moments, so each
    // subtraction is guarded against wrapping round to a huge number. With a limit of 1000, a
    // usage of 700 and 200 inactive, 500 are in use and 500 are left.
    std::uint64_t const working = used > inactive ? used - inactive : 0;
    return *limitBytes > working ? *limitBytes - working : 0;
}

} // namespace HEIC
