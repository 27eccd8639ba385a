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
#include <vector>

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

// The half-size map's codes of one channel: each the mean of the (up to) four codes it covers.
using HalvedChannel = std::vector<double>;

HalvedChannel Halve(PictureCanvas const& full, int channel, std::uint32_t width, std::uint32_t height) {
    HalvedChannel halved;
    halved.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t const rows[2] = {2 * y, std::min(2 * y + 1, full.height - 1)};
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t const columns[2] = {2 * x, std::min(2 * x + 1, full.width - 1)};
            double sum = 0.0;
            for (std::uint32_t const row : rows) {
                for (std::uint32_t const column : columns) {
                    sum += CodeAt(full, channel, column, row);
                }
            }
            halved.push_back(sum / 4.0);
        }
    }
    return halved;
}

// The codes the map's 0 and 255 stand for: up to the largest boost, and down to the lowest but for the
// fraction of the map lowest of all. Those are the edges of colours, where the rendering's subsampled
// chroma spills light the HDR does not have; the whole map would lose precision to reach them. A channel
// whose boosts lie closer together is given a range of a stop about them: finer steps would only spread
// the rendering's rounding over the map's codes.
CodeRange RangeOf(HalvedChannel codes) {
    constexpr double edgeShare = 0.002;
    constexpr int narrowest = int(stillGainCodeLargest / (stillGainCodeMax - stillGainCodeMin));
    auto const cut = codes.begin() + std::ptrdiff_t(edgeShare * double(codes.size()));
    std::nth_element(codes.begin(), cut, codes.end());
    int lowest = int(std::floor(*cut));
    int highest = int(std::ceil(*std::max_element(codes.begin(), codes.end())));
    if (highest - lowest < narrowest) {
        lowest = std::max(0, (lowest + highest - narrowest) / 2);
        highest = std::min(int(stillGainCodeLargest), lowest + narrowest);
        lowest = highest - narrowest;
    }
    return {lowest, highest};
}

unsigned char Sample(double value) {
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

double Stretched(double code, CodeRange range) {
    return std::clamp((code - range.first) * 255.0 / (range.second - range.first), 0.0, 255.0);
}

struct HalfMap {
    PictureCanvas canvas;
    ChannelRanges ranges;
};

// The half-size map as the JPEG stores a colour picture: its red, green and blue codes, each stretched
// over its channel's range, as full-range BT.601 Y'CbCr, which a reader turns back into the three codes.
HalfMap HalveAndStretch(PictureCanvas const& full) {
    HalfMap half{AllocateCanvas((full.width + 1) / 2, (full.height + 1) / 2, SampleLayout{8, 0, 0}), {}};
    PictureCanvas& canvas = half.canvas;
    std::array<HalvedChannel, 3> channels;
    for (int channel = 0; channel < 3; ++channel) {
        channels[std::size_t(channel)] = Halve(full, channel, canvas.width, canvas.height);
        half.ranges[std::size_t(channel)] = RangeOf(channels[std::size_t(channel)]);
    }
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            std::size_t const at = std::size_t{y} * canvas.width + x;
            double const r = Stretched(channels[0][at], half.ranges[0]);
            double const g = Stretched(channels[1][at], half.ranges[1]);
            double const b = Stretched(channels[2][at], half.ranges[2]);
            double const luma = 0.299 * r + 0.587 * g + 0.114 * b;
            canvas.planeY[std::size_t{y} * canvas.lumaStride + x] = Sample(luma);
            canvas.planeU[std::size_t{y} * canvas.chromaStride + x] = Sample(128.0 + (b - luma) / 1.772);
            canvas.planeV[std::size_t{y} * canvas.chromaStride + x] = Sample(128.0 + (r - luma) / 1.402);
        }
    }
    canvas.colourRange = ColourRange::Full;
    canvas.colourMatrix = ColourMatrix::BT470BG;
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
        HalfMap half = HalveAndStretch(full);
        StillGainMap map{std::move(half.canvas), MetadataFor(half.ranges, offsets, full.hdrHeadroom)};
        Task::Log(name + " - HDR gain map of " + SizeText(map.canvas.width, map.canvas.height) +
                  " pixels computed from the HDR picture");
        return map;
    } catch (std::runtime_error const& error) {
        FileNotes::Add(name, std::string("HDR gain map left out: ") + error.what());
        return std::nullopt;
    }
}

} // namespace HEIC
