#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace HEIC {

// A baseline JPEG cut into horizontal bands of whole rows of MCUs at its restart markers, each band a JPEG of
// its own: the picture's segments with the band's height, then the band's coded data. Bands coded each on
// its own thread are joined into one picture the same way, a restart marker between two bands.
// Threads that code the bands of one picture at most. Each keeps what it freed for its own next allocation
// (about 2 MB per thread in glibc's arenas), and beyond this many the picture's peak memory grows past what a
// single-threaded converter needs while the coding gains little: a band takes a few milliseconds.
inline constexpr std::size_t jpegBandThreads = 8;

struct JpegRestartBands {
    std::vector<std::vector<std::uint8_t>> bands;
    // The MCUs of every band but the last, which may have fewer: the restart interval of the joined picture.
    std::uint32_t mcusPerBand = 0;
    std::uint16_t height = 0;
};

// The picture cut at its restart markers; nothing when it is not one baseline scan of all its components
// whose restart interval is whole rows of MCUs (then it is taken whole).
std::optional<JpegRestartBands> CutAtRestartMarkers(std::span<std::uint8_t const> jpeg);

// One picture from bands coded alike (the same tables; their restart interval, if any, left out): the first
// band's segments with the picture's height and the restart interval, then each band's coded data, a restart
// marker between two, and the end of image. Nothing when a band is no JPEG or has tables of its own.
std::optional<std::vector<std::uint8_t>> JoinAtRestartMarkers(JpegRestartBands const& cut);

} // namespace HEIC
