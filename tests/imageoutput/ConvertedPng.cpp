/*
 * Writes the given bytes to a HEIC file in a fresh temporary folder, runs the public converter on
 * it for PNG output, then reads the result back and decodes it.
 */
#include "ConvertedPng.hpp"

#include "NoisyFrames.hpp"

#include "HEIC/Converter.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace PipelineTests {

namespace fs = std::filesystem;

HEIC::FramePointer ConvertedToPng(Bytes const& file) {
    fs::path const folder =
        fs::temp_directory_path() / ("ConvertedPng-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "out");
    // The unnamed stream closes at the end of this statement, so the file is flushed to disk
    // before the converter opens it.
    std::ofstream(folder / "picture.heic", std::ios::binary)
        .write(reinterpret_cast<char const*>(file.data()), static_cast<std::streamsize>(file.size()));
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::png;
    params.imageQuality = 90;
    HEIC::Converter().Convert({HEIC::Path((folder / "picture.heic").string())},
                              HEIC::Path((folder / "out").string()), params, true);
    std::ifstream stream(folder / "out" / "picture.png", std::ios::binary);
    Bytes const written{std::istreambuf_iterator<char>(stream), {}};
    fs::remove_all(folder);
    return NoisyFrames::DecodeBytes(written, AV_CODEC_ID_PNG);
}

} // namespace PipelineTests
