#include "transcode/H264Level.hpp"

#include <array>
#include <cmath>

namespace HEIC {

namespace {

// The limits of each level in the units the standard's level table gives: macroblocks a second,
// macroblocks a frame, and kbit/s and kbit of the coded picture buffer for the Baseline and Main profiles.
struct LevelLimits {
    int idc;
    std::int64_t macroblocksPerSecond;
    std::int64_t macroblocksPerFrame;
    std::int64_t bitRate;
    std::int64_t bufferSize;
};

constexpr std::array<LevelLimits, 19> levels = {{
    {10, 1485, 99, 64, 175},
    {11, 3000, 396, 192, 500},
    {12, 6000, 396, 384, 1000},
    {13, 11880, 396, 768, 2000},
    {20, 11880, 396, 2000, 2000},
    {21, 19800, 792, 4000, 4000},
    {22, 20250, 1620, 4000, 4000},
    {30, 40500, 1620, 10000, 10000},
    {31, 108000, 3600, 14000, 14000},
    {32, 216000, 5120, 20000, 20000},
    {40, 245760, 8192, 20000, 25000},
    {41, 245760, 8192, 50000, 62500},
    {42, 522240, 8704, 50000, 62500},
    {50, 589824, 22080, 135000, 135000},
    {51, 983040, 36864, 240000, 240000},
    {52, 2073600, 36864, 240000, 240000},
    {60, 4177920, 139264, 240000, 240000},
    {61, 8355840, 139264, 480000, 480000},
    {62, 16711680, 139264, 800000, 800000},
}};

// x264 writes High profile for the 8-bit 4:2:0 it is given here, whose rates are 5/4 of the table's.
H264Level HighProfileLevel(LevelLimits const& limits) {
    return {limits.idc, limits.bitRate * 1000 * 5 / 4, limits.bufferSize * 1000 * 5 / 4};
}

std::int64_t Macroblocks(int length) {
    return (static_cast<std::int64_t>(length) + 15) / 16;
}

// A picture's sides are bounded too, so that a long thin picture does not pass on its area alone.
bool Holds(LevelLimits const& limits, VideoSize size, double frameRate) {
    std::int64_t const width = Macroblocks(size.width);
    std::int64_t const height = Macroblocks(size.height);
    std::int64_t const perFrame = width * height;
    double const longestSide = std::sqrt(8.0 * static_cast<double>(limits.macroblocksPerFrame));
    bool const sizeFits = perFrame <= limits.macroblocksPerFrame &&
                          static_cast<double>(width) <= longestSide &&
                          static_cast<double>(height) <= longestSide;
    bool const rateFits = !(frameRate > 0.0) || static_cast<double>(perFrame) * frameRate <=
                                                    static_cast<double>(limits.macroblocksPerSecond);
    return sizeFits && rateFits;
}

} // namespace

std::optional<H264Level> H264Level::LowestFor(VideoSize size, double frameRate) {
    for (LevelLimits const& limits : levels) {
        if (Holds(limits, size, frameRate)) {
            return HighProfileLevel(limits);
        }
    }
    return std::nullopt;
}

H264Level H264Level::Highest() {
    return HighProfileLevel(levels.back());
}

} // namespace HEIC
