#pragma once

// JPEG pictures made and read in the tests of the gain map stage.

#include "gainmap/GainMapMetadata.hpp"

#include <array>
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

// A JPEG decoded by FFmpeg into 8-bit RGB, row after row; empty when it does not decode.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
    // The samples of pixel (x, y), from 0 to 1.
    std::array<double, 3> At(int x, int y) const;
};
RgbPicture DecodeRgb(std::uint8_t const* data, std::size_t size);

// The light of the picture's pixel (x, y) through the sRGB curve, relative to SDR white.
std::array<double, 3> SrgbLight(RgbPicture const& picture, int x, int y);

// What an Ultra HDR reader shows at pixel (x, y) of the primary picture on a display of all the headroom
// the file asks for (HDRCapacityMax), per channel: (sdr + offsetSdr) * 2^(min + (max - min) *
// map^(1/gamma)) - offsetHdr, sdr the primary's light through the sRGB curve and map the gain map's sample
// of that channel where the map covers the pixel.
std::array<double, 3> UltraHdrLight(RgbPicture const& primary, RgbPicture const& gainMap,
                                    HEIC::GainMapMetadata const& metadata, int x, int y);

// The bytes of a file.
Bytes ReadBytes(std::string const& path);

// The two pictures of an Ultra HDR JPEG, split where its MPF index says.
struct UltraHdrFile {
    GreyPicture primary;
    GreyPicture gainMap;
    std::string gainMapXmp;
    // The gain map JPEG's ISO 21496-1 APP2 payload after its name.
    Bytes gainMapIso;
    // The gain map JPEG as the file holds it.
    Bytes gainMapJpeg;
};

// Nothing when the file is no JPEG or its MPF index does not cover it exactly.
std::optional<UltraHdrFile> ReadUltraHdr(std::filesystem::path const& path);

// Checks that two descriptions of a gain map agree, number by number, to within tolerance.
void ExpectSameMetadata(HEIC::GainMapMetadata const& actual, HEIC::GainMapMetadata const& expected,
                        double tolerance);

// What a command prints on its standard output.
std::string CommandOutput(std::string const& command);

// The file holds an MPF index.
bool HasMpf(std::filesystem::path const& path);

} // namespace GainMapTests
