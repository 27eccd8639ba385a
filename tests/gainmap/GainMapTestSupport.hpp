#pragma once

// JPEG pictures made and read in the tests of the gain map stage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace GainMapTests {

using Bytes = std::vector<std::uint8_t>;

// A grey JPEG of width x height pixels with luma(x, y), made by the converter's own picture encoder.
Bytes EncodeGreyJpeg(int width, int height, std::function<std::uint8_t(int x, int y)> const& luma);

// A JPEG decoded by FFmpeg into full-range grey samples, row after row; empty when it does not decode.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
    std::uint8_t At(int x, int y) const { return samples[static_cast<std::size_t>(y) * width + x]; }
};
GreyPicture DecodeGrey(std::uint8_t const* data, std::size_t size);

// The bytes of a file.
Bytes ReadBytes(std::string const& path);

// The two pictures of an Ultra HDR JPEG, split where its MPF index says.
struct UltraHdrFile {
    GreyPicture primary;
    GreyPicture gainMap;
    std::string gainMapXmp;
    // The gain map JPEG's ISO 21496-1 APP2 payload after its name.
    Bytes gainMapIso;
};

// Nothing when the file is no JPEG or its MPF index does not cover it exactly.
std::optional<UltraHdrFile> ReadUltraHdr(std::filesystem::path const& path);

// The file holds an MPF index.
bool HasMpf(std::filesystem::path const& path);

} // namespace GainMapTests
