#include "gainmap/StillGainMap.hpp"

#include "HEIC/Task.hpp"
#include "common/FileNotes.hpp"
#include "common/SizeText.hpp"
#include "hdr/SdrStill.hpp"
#include "pipeline/PictureDecoding.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace HEIC {

namespace {

using CodeRange = std::pair<int, int>;
using ChannelRanges = std::array<CodeRange, 3>;

double BoostOfCode(double code) {
    return stillGainCodeMin + (stillGainCodeMax - stillGainCodeMin) * code / stillGainCodeLargest;
}

int CodeAt(PictureCanvas const& canvas, int channel, std::uint32_t x, std::uint32_t y) {
    unsigned char const* const planes[3] = {canvas.planeY, canvas.planeU, canvas.planeV};
    std::uint32_t const stride = channel == 0 ? canvas.lumaStride : canvas.chromaStride;
    unsigned char const* sample = planes[channel] + std::size_t{y} * stride + 2 * std::size_t{x};
    return sample[0] | sample[1] << 8;
}

// A channel of one boost throughout (a black picture) still gets two codes, one step apart, for readers
// that want the maximum above the minimum.
CodeRange Spread(CodeRange range) {
    if (range.first == range.second) {
        return range.second < int(stillGainCodeLargest) ? CodeRange(range.first, range.second + 1)
                                                        : CodeRange(range.first - 1, range.second);
    }
    return range;
}

ChannelRanges RangesOf(PictureCanvas const& codes) {
    ChannelRanges ranges;
    for (int channel = 0; channel < 3; ++channel) {
        CodeRange range{int(stillGainCodeLargest), 0};
        for (std::uint32_t y = 0; y < codes.height; ++y) {
            for (std::uint32_t x = 0; x < codes.width; ++x) {
                int const code = CodeAt(codes, channel, x, y);
                range = {std::min(range.first, code), std::max(range.second, code)};
            }
        }
        ranges[std::size_t(channel)] = Spread(range);
    }
    return ranges;
}

// The mean of the (up to) four codes of the channel that the half-size pixel covers, stretched so that the
// range's ends become 0 and 255.
double HalvedCode(PictureCanvas const& full, int channel, std::uint32_t x, std::uint32_t y, CodeRange range) {
    std::uint32_t const rows[2] = {2 * y, std::min(2 * y + 1, full.height - 1)};
    std::uint32_t const columns[2] = {2 * x, std::min(2 * x + 1, full.width - 1)};
    double sum = 0.0;
    for (std::uint32_t const row : rows) {
        for (std::uint32_t const column : columns) {
            sum += CodeAt(full, channel, column, row);
        }
    }
    return std::clamp((sum / 4.0 - range.first) * 255.0 / (range.second - range.first), 0.0, 255.0);
}

unsigned char Sample(double value) {
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

// The half-size map as the JPEG stores a colour picture: its red, green and blue codes as full-range
// BT.601 Y'CbCr, which a reader turns back into the three codes.
PictureCanvas HalveAndStretch(PictureCanvas const& full, ChannelRanges const& ranges) {
    PictureCanvas half = AllocateCanvas((full.width + 1) / 2, (full.height + 1) / 2, SampleLayout{8, 0, 0});
    for (std::uint32_t y = 0; y < half.height; ++y) {
        for (std::uint32_t x = 0; x < half.width; ++x) {
            double const r = HalvedCode(full, 0, x, y, ranges[0]);
            double const g = HalvedCode(full, 1, x, y, ranges[1]);
            double const b = HalvedCode(full, 2, x, y, ranges[2]);
            double const luma = 0.299 * r + 0.587 * g + 0.114 * b;
            half.planeY[std::size_t{y} * half.lumaStride + x] = Sample(luma);
            half.planeU[std::size_t{y} * half.chromaStride + x] = Sample(128.0 + (b - luma) / 1.772);
            half.planeV[std::size_t{y} * half.chromaStride + x] = Sample(128.0 + (r - luma) / 1.402);
        }
    }
    half.colourRange = ColourRange::Full;
    half.colourMatrix = ColourMatrix::BT470BG;
    return half;
}

GainMapMetadata MetadataFor(ChannelRanges const& ranges, std::array<float, 3> const& offsets,
                            double headroom) {
    GainMapMetadata metadata;
    metadata.multichannel = true;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        metadata.gainMapMin[channel] = BoostOfCode(ranges[channel].first);
        metadata.gainMapMax[channel] = BoostOfCode(ranges[channel].second);
        metadata.offsetSdr[channel] = offsets[channel];
        metadata.offsetHdr[channel] = offsets[channel];
    }
    metadata.hdrCapacityMin = 0.0;
    // A display of the peak's headroom shows the whole boost. A peak at or below reference white still
    // needs some headroom for the map to fade in over.
    metadata.hdrCapacityMax = std::max(headroom, BoostOfCode(1.0) - BoostOfCode(0.0));
    return metadata;
}

bool Reaches(std::array<float, 3> const& offsets, std::array<float, 3> const& needed) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
        if (offsets[channel] < needed[channel]) {
            return false;
        }
    }
    return true;
}

// The map's codes, with offsets deep enough for its colours: a picture with colours outside BT.709 further
// below zero than the usual offset reaches is decoded once more with the offsets they need.
std::pair<PictureCanvas, std::array<float, 3>> DecodeCodes(File const& file, std::uint32_t itemID,
                                                           bool ignoreRotation) {
    std::array<float, 3> offsets = StillGainOffsets({0.0f, 0.0f, 0.0f});
    PictureCanvas codes = DecodeHdrGainMap(file, itemID, ignoreRotation, offsets);
    std::array<float, 3> const needed = StillGainOffsets(codes.hdrLowestLight);
    if (!Reaches(offsets, needed)) {
        offsets = needed;
        codes = DecodeHdrGainMap(file, itemID, ignoreRotation, offsets);
    }
    return {std::move(codes), offsets};
}

} // namespace

std::optional<StillGainMap> ComputeStillGainMap(File const& file, std::uint32_t itemID, bool ignoreRotation,
                                                std::string const& name) {
    try {
        auto const [full, offsets] = DecodeCodes(file, itemID, ignoreRotation);
        ChannelRanges const ranges = RangesOf(full);
        StillGainMap map{HalveAndStretch(full, ranges), MetadataFor(ranges, offsets, full.hdrHeadroom)};
        Task::Log(name + " - HDR gain map of " + SizeText(map.canvas.width, map.canvas.height) +
                  " pixels computed from the HDR picture");
        return map;
    } catch (std::runtime_error const& error) {
        FileNotes::Add(name, std::string("HDR gain map left out: ") + error.what());
        return std::nullopt;
    }
}

} // namespace HEIC
