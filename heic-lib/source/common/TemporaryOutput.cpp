#include "common/TemporaryOutput.hpp"

#include "common/FileNotes.hpp"
#include "common/NumberedVariant.hpp"
#include "common/OutputClaims.hpp"
#include "common/UUIDText.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace HEIC {

namespace {

// The most bytes of a file name on the usual Linux file systems.
constexpr std::size_t maxNameBytes = 255;

// What marks a working name, before the writer's process id and a UUID.
constexpr std::string_view workingMark = ".working-";
constexpr std::size_t uuidLength = 36;

// A working file of a dead process is left alone until nobody has written to it for this long: its
// writer may live in another PID namespace (a container sharing the folder), where the id means nothing.
constexpr std::time_t staleSeconds = 10 * 60;

// The first bytes of text, at most limit of them, never cut inside a UTF-8 character.
std::string PrefixOf(std::string const& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

Path TemporaryPathFor(Path const& finalPath) {
    std::string const text = finalPath.GetPath();
    std::string const name = finalPath.GetName();
    std::string const folder = text.substr(0, text.size() - name.size());
    std::string const extension = finalPath.GetExtension();
    std::string suffix(workingMark);
    suffix.append(std::to_string(getpid())).append("-").append(MakeUUIDText());
    if (!extension.empty()) {
        suffix.append(".").append(extension);
    }
    // The copy of the final name gives way when the whole would be too long a name, so that every final
    // name that fits has a working name that fits.
    std::size_t const room = suffix.size() + 1 < maxNameBytes ? maxNameBytes - suffix.size() - 1 : 0;
    std::string working = folder;
    working.append(".").append(PrefixOf(name, room)).append(suffix);
    return Path(working);
}

bool IsUUIDText(std::string_view text) {
    if (text.size() != uuidLength) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        bool const dash = index == 8 || index == 13 || index == 18 || index == 23;
        char const character = text[index];
        if (dash ? character != '-'
                 : !std::isxdigit(static_cast<unsigned char>(character)) || std::isupper(character)) {
            return false;
        }
    }
    return true;
}

// The process that wrote the working file of this name; nothing when the name is not one TemporaryPathFor
// makes.
std::optional<pid_t> WriterOf(std::string const& name) {
    std::string::size_type const mark = name.rfind(workingMark);
    if (name.front() != '.' || mark == std::string::npos || mark == 0) {
        return std::nullopt;
    }
    std::string_view const rest = std::string_view(name).substr(mark + workingMark.size());
    pid_t process = 0;
    auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), process);
    std::size_t const digits = static_cast<std::size_t>(end - rest.data());
    if (error != std::errc() || process <= 0 || digits == 0 || digits >= rest.size() || rest[digits] != '-') {
        return std::nullopt;
    }
    std::string_view const uuidAndExtension = rest.substr(digits + 1);
    std::string_view const extension = uuidAndExtension.substr(std::min(uuidLength, uuidAndExtension.size()));
    bool const extensionFits = extension.empty() || (extension.size() > 1 && extension.front() == '.' &&
                                                     extension.find('.', 1) == std::string_view::npos);
    if (!IsUUIDText(uuidAndExtension.substr(0, uuidLength)) || !extensionFits) {
        return std::nullopt;
    }
    return process;
}

bool IsStale(std::filesystem::path const& file, pid_t writer) {
    if (kill(writer, 0) == 0 || errno != ESRCH) {
        return false;
    }
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           std::time(nullptr) - status.st_mtime >= staleSeconds;
}

// The system's reason for the failed call that set error goes with the path, so that the file's line says
// why (a read-only folder, a full disk).
[[noreturn]] void FailToMove(std::string const& to, int error) {
    throw std::runtime_error("Cannot move the output into place: " + to + ": " + std::strerror(error));
}

// Moves from onto to when the name to still holds expected (nothing: still no file). Runs of the
// converter hold the folder's lock while they look and move, so that two of them never both replace the
// file that was there: the second sees the first one's output.
bool MoveIfStill(std::string const& from, std::string const& to,
                 std::optional<FileIdentity> const& expected) {
    std::string const folder = std::filesystem::path(to).parent_path().string();
    int const lock = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the lock (a folder that cannot be read) the look and the move are only closer together.
    if (lock >= 0) {
        flock(lock, LOCK_EX);
    }
    bool const still = FileIdentity::At(to) == expected;
    bool const moved = still && std::rename(from.c_str(), to.c_str()) == 0;
    int const moveError = errno;
    if (lock >= 0) {
        close(lock);
    }
    if (still && !moved) {
        FailToMove(to, moveError);
    }
    return moved;
}

// Moves from onto to unless a file has that name; false when one has.
bool MoveUnlessTaken(std::string const& from, std::string const& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        FailToMove(to, errno);
    }
    // File systems without the flag (some network and FUSE ones): a hard link refuses a taken name too.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != ENOTSUP) {
        FailToMove(to, errno);
    }
    // Neither (FAT): the name is looked at and taken under the folder's lock.
    return MoveIfStill(from, to, std::nullopt);
}

// Moves from onto wanted, replacing only replaceable there, or onto the first free numbered variant of
// wanted that no batch of this process has reserved; the path it went to.
std::string MoveIntoPlace(std::string const& from, std::string const& wanted,
                          std::optional<FileIdentity> const& replaceable) {
    if (replaceable ? MoveIfStill(from, wanted, replaceable) : MoveUnlessTaken(from, wanted)) {
        return wanted;
    }
    for (unsigned long long number = 1;; ++number) {
        std::string const candidate = NumberedVariant(wanted, number);
        if (!OutputClaims::IsClaimed(candidate) && MoveUnlessTaken(from, candidate)) {
            return candidate;
        }
    }
}

} // namespace

TemporaryOutput::TemporaryOutput(Path finalPath, std::optional<FileTimes> sourceTimes)
    : TemporaryOutput(finalPath, TemporaryPathFor(finalPath), sourceTimes) {}

TemporaryOutput::TemporaryOutput(Path finalPath, Path temporaryPath, std::optional<FileTimes> sourceTimes)
    : finalPath(std::move(finalPath)), replaceable(OutputClaims::ReplaceableAt(this->finalPath.GetPath())),
      temporaryPath(std::move(temporaryPath)), sourceTimes(sourceTimes) {}

TemporaryOutput::~TemporaryOutput() {
    if (!committed) {
        temporaryPath.Remove();
    }
}

Path const& TemporaryOutput::GetTemporaryPath() const {
    return temporaryPath;
}

Path const& TemporaryOutput::GetFinalPath() const {
    return finalPath;
}

std::optional<FileTimes> const& TemporaryOutput::GetSourceTimes() const {
    return sourceTimes;
}

void TemporaryOutput::Commit() {
    if (sourceTimes) {
        sourceTimes->ApplyTo(temporaryPath);
    }
    // Both names share a folder, so this is a rename within one file system: the final name switches from
    // the old content to the complete new one at once.
    std::string const wanted = finalPath.GetPath();
    std::string const written = MoveIntoPlace(temporaryPath.GetPath(), wanted, replaceable);
    committed = true;
    if (written != wanted) {
        OutputClaims::RecordWrittenAs(wanted, written);
        finalPath = Path(written);
        FileNotes::Add(finalPath.GetName(), "written as " + finalPath.GetName() + ", since " +
                                                FileNameOf(wanted) + " appeared meanwhile");
    }
}

void TemporaryOutput::RemoveStaleWorkingFiles(std::string const& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, error);
    // A folder that cannot be listed is left to the writes into it, which fail with their own words.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::filesystem::path const& file = entry->path();
        std::optional<pid_t> const writer = WriterOf(file.filename().string());
        if (writer && IsStale(file, *writer)) {
            // Another run may have removed it first; what is left either way is the folder without it.
            unlink(file.c_str());
        }
    }
}

} // namespace HEIC
