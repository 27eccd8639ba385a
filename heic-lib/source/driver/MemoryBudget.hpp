#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace HEIC {

// How much memory the batch's videos may take at once: half of what the process can still get, so that
// the rest of the desktop, the photos converted meanwhile and the estimates' error keep their room.
class MemoryBudget {
public:
    // Half of the smaller of the kernel's MemAvailable and the room left under the memory limit of the
    // process's control group (v2 or v1), read now.
    static std::uint64_t ForVideos();

    // The MemAvailable line of /proc/meminfo's text, in bytes.
    static std::optional<std::uint64_t> MemAvailableOf(std::string const& meminfo);
    // The room under a control group's limit: the limit less what the group uses, not counting the
    // inactive file cache, which the kernel takes back before it reclaims anything else. Nothing for an
    // unlimited group ("max", or v1's huge number).
    static std::optional<std::uint64_t> CgroupRoom(std::string const& limit, std::string const& usage,
                                                   std::string const& stat);
};

} // namespace HEIC
