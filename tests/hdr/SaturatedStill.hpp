#pragma once

// An HDR still of saturated colours: the ColorChecker's 24 colours at reference white and red, green, blue
// and magenta near the BT.2020 primaries (far outside BT.709) at two and four times reference white, coded
// as 10-bit BT.2020 PQ or HLG by libx265 or libaom, losslessly, in a HEIF or AVIF file whose picture is one
// coded item, a grid of two tiles or an overlay of two layers on a canvas larger than they are. Only the
// items' colour properties say that the pictures are HDR.

#include "HdrChart.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace HdrChart {

std::vector<Patch> const& SaturatedPatches();
inline constexpr int saturatedColumns = 8;
inline constexpr int saturatedWidth = saturatedColumns * patchSize;
inline constexpr int saturatedHeight = 4 * patchSize;

enum class StillCodec { HEVC, AV1 };
enum class StillLayout { Single, Grid, Overlay };

struct SaturatedStill {
    Transfer transfer;
    StillCodec codec;
    StillLayout layout;
};

// False, writing nothing, when the encoder is missing or refuses 10-bit pictures.
bool WriteSaturatedStill(std::filesystem::path const& path, SaturatedStill const& still);

// The size of the picture the still shows, and where the centre of patch `index` lies in it.
std::array<int, 2> SaturatedPictureSize(StillLayout layout);
std::array<int, 2> SaturatedPatchCentre(std::size_t index, StillLayout layout);

} // namespace HdrChart
