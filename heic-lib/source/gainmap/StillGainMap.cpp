#include "gainmap/StillGainMap.hpp"

#include "HEIC/Task.hpp"
#include "common/FileNotes.hpp"
#include "common/SizeText.hpp"
#include "hdr/SdrStill.hpp"
#include "pipeline/PictureDecoding.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace HEIC {

namespace {

constexpr std::uint8_t neutralChroma = 128;

double BoostOfCode(double code) {
    return stillGainCodeMin + (stillGainCodeMax - stillGainCodeMin) * code / 255.0;
}

std::pair<std::uint8_t, std::uint8_t> CodeRange(PictureCanvas const& canvas) {
    std::uint8_t lowest = 255, highest = 0;
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        std::uint8_t const* row = canvas.planeY + std::size_t{y} * canvas.lumaStride;
        auto const [low, high] = std::minmax_element(row, row + canvas.width);
        lowest = std::min(lowest, *low);
        highest = std::max(highest, *high);
    }
    return {lowest, highest};
}

// A picture of one boost throughout (a black one) still gets a map of two codes, one step apart, for
// readers that want the maximum above the minimum.
std::pair<std::uint8_t, std::uint8_t> SpreadCodes(std::pair<std::uint8_t, std::uint8_t> range) {
    if (range.first == range.second) {
        return range.second < 255 ? std::pair(range.first, std::uint8_t(range.second + 1))
                                  : std::pair(std::uint8_t(range.first - 1), range.second);
    }
    return range;
}

// Every pixel of the half-size map is the mean of the (up to) four it covers, its codes stretched so that
// lowest becomes 0 and highest 255.
PictureCanvas HalveAndStretch(PictureCanvas const& full, std::uint8_t lowest, std::uint8_t highest) {
    PictureCanvas half = AllocateCanvas((full.width + 1) / 2, (full.height + 1) / 2);
    double const stretch = 255.0 / (highest - lowest);
    for (std::uint32_t y = 0; y < half.height; ++y) {
        std::uint32_t const rows[2] = {2 * y, std::min(2 * y + 1, full.height - 1)};
        for (std::uint32_t x = 0; x < half.width; ++x) {
            std::uint32_t const columns[2] = {2 * x, std::min(2 * x + 1, full.width - 1)};
            double sum = 0.0;
            for (std::uint32_t const row : rows) {
                for (std::uint32_t const column : columns) {
                    sum += full.planeY[std::size_t{row} * full.lumaStride + column];
                }
            }
            double const code = (sum / 4.0 - lowest) * stretch;
            half.planeY[std::size_t{y} * half.lumaStride + x] =
                static_cast<std::uint8_t>(std::clamp(code + 0.5, 0.0, 255.0));
        }
    }
    std::size_t const chromaBytes = std::size_t{(half.height + 1) / 2} * half.chromaStride;
    std::memset(half.planeU, neutralChroma, chromaBytes);
    std::memset(half.planeV, neutralChroma, chromaBytes);
    half.colourRange = ColourRange::Full;
    return half;
}

GainMapMetadata MetadataFor(std::uint8_t lowest, std::uint8_t highest, double headroom) {
    GainMapMetadata metadata;
    double const minimum = BoostOfCode(lowest), maximum = BoostOfCode(highest);
    metadata.gainMapMin = {minimum, minimum, minimum};
    metadata.gainMapMax = {maximum, maximum, maximum};
    metadata.offsetSdr = {stillGainOffset, stillGainOffset, stillGainOffset};
    metadata.offsetHdr = metadata.offsetSdr;
    metadata.hdrCapacityMin = 0.0;
    // A display of the peak's headroom shows the whole boost. A peak at or below reference white still
    // needs some headroom for the map to fade in over.
    metadata.hdrCapacityMax = std::max(headroom, BoostOfCode(1.0) - BoostOfCode(0.0));
    return metadata;
}

} // namespace

std::optional<StillGainMap> ComputeStillGainMap(File const& file, std::uint32_t itemID, bool ignoreRotation,
                                                std::string const& name) {
    try {
        PictureCanvas const full = DecodeHdrGainMap(file, itemID, ignoreRotation);
        auto const [lowest, highest] = SpreadCodes(CodeRange(full));
        StillGainMap map{HalveAndStretch(full, lowest, highest),
                         MetadataFor(lowest, highest, full.hdrHeadroom)};
        Task::Log(name + " - HDR gain map of " + SizeText(map.canvas.width, map.canvas.height) +
                  " pixels computed from the HDR picture");
        return map;
    } catch (std::runtime_error const& error) {
        FileNotes::Add(name, std::string("HDR gain map left out: ") + error.what());
        return std::nullopt;
    }
}

} // namespace HEIC
