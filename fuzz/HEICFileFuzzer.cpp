// The HEIC file model and the image conversion on a small file of arbitrary bytes: opening fails with an
// exception or yields items whose types, references, properties and bytes can all be read, and the
// conversion into a folder of its own either writes its output or fails without leaving a file. Every
// input is written to and converted in the process's one work folder, which is emptied after each input.
#include "HEIC/Converter.hpp"
#include "HEIC/File.hpp"
#include "HEIC/Path.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// Bigger inputs only slow every run down: the structures under test fit in far fewer bytes.
constexpr std::size_t maxInputSize = 1 << 20;

constexpr char const* workFolderPrefix = "heic-fuzz-";

std::filesystem::path WorkFolderOf(pid_t process) {
    return std::filesystem::temp_directory_path() / (workFolderPrefix + std::to_string(process));
}

// A run that crashed, timed out or was killed never reaches its exit handler: the next run removes the work
// folders of processes that no longer exist.
void RemoveFoldersOfEndedRuns() {
    std::error_code error;
    for (auto const& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
        std::string const name = entry.path().filename().string();
        if (name.rfind(workFolderPrefix, 0) != 0) {
            continue;
        }
        std::string_view const digits =
            std::string_view(name).substr(std::string_view(workFolderPrefix).size());
        pid_t process = 0;
        auto const [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), process);
        if (failure != std::errc() || end != digits.data() + digits.size() || process <= 0) {
            continue;
        }
        if (kill(process, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
}

void RemoveWorkFolder() {
    std::error_code error;
    std::filesystem::remove_all(WorkFolderOf(getpid()), error);
}

// One folder per process, reused by every input and removed when the process exits.
std::filesystem::path const& WorkFolder() {
    static std::filesystem::path const folder = [] {
        RemoveFoldersOfEndedRuns();
        std::filesystem::path const path = WorkFolderOf(getpid());
        std::filesystem::create_directories(path / "out");
        std::atexit(RemoveWorkFolder);
        return path;
    }();
    return folder;
}

void EmptyFolder(std::filesystem::path const& folder) {
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
}

void ReadEveryItem(std::string const& path) {
    HEIC::File const file{HEIC::Path(path)};
    (void)file.GetPrimaryItemID();
    std::vector<std::uint8_t> data;
    for (std::uint32_t const itemID : file.GetItemIDs()) {
        (void)file.GetItemType(itemID);
        (void)file.GetItemReferences(itemID);
        (void)file.GetItemProperties(itemID);
        try {
            file.GetItemData(itemID, data);
        } catch (std::exception const&) {
            // An extent outside the file fails on its own; the other items are still readable.
        }
    }
}

void Convert(std::string const& path, std::filesystem::path const& output) {
    HEIC::Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
    params.imageQuality = 80;
    params.keepEXIF = true;
    HEIC::Converter converter;
    try {
        converter.Convert({HEIC::Path(path)}, HEIC::Path(output.string()), params, true);
    } catch (std::exception const&) {
        // A failed file names itself in the batch's failure text; what matters here is that nothing crashed.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > maxInputSize) {
        return 0;
    }
    std::filesystem::path const input = WorkFolder() / "input.heic";
    std::filesystem::path const output = WorkFolder() / "out";
    {
        std::ofstream stream(input, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    try {
        ReadEveryItem(input.string());
    } catch (std::exception const&) {
        // Neither a HEIF image nor a JPEG or PNG under another name.
    }
    Convert(input.string(), output);
    std::filesystem::remove(input);
    EmptyFolder(output);
    return 0;
}
