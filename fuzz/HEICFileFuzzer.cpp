// The HEIC file model and the image conversion on a small file of arbitrary bytes: opening fails with an
// exception or yields items whose types, references, properties and bytes can all be read, and the
// conversion into a folder of its own either writes its output or fails without leaving a file.
#include "HEIC/Converter.hpp"
#include "HEIC/File.hpp"
#include "HEIC/Path.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Bigger inputs only slow every run down: the structures under test fit in far fewer bytes.
constexpr std::size_t maxInputSize = 1 << 20;

std::filesystem::path const& WorkFolder() {
    static std::filesystem::path const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "heic-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::filesystem::create_directory(std::filesystem::path(pattern) / "out");
        return std::filesystem::path(pattern);
    }();
    return folder;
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
    for (auto const& entry : std::filesystem::directory_iterator(output)) {
        std::filesystem::remove_all(entry.path());
    }
    return 0;
}
