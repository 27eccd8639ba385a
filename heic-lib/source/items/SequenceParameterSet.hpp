#pragma once

// The few fields of an HEVC sequence parameter set the pipeline needs before decoding: the coded size and
// layout, and what its video usability information states of the samples' range and matrix. FFmpeg reports
// limited range both when a stream states it and when it states nothing; read here, the two can be told
// apart, and the rule for an image without a colour property is the pipeline's own (see ReadStatedColour).

#include "HEIC/ImageInfo.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC {

struct SequenceParameterSet {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t chromaFormat = 1;
    std::uint8_t bitDepth = 8;
    // Unspecified when the stream states no video signal type.
    ColourRange range = ColourRange::Unspecified;
    // As the stream numbers it; 2 (unspecified) when it states no colour description.
    std::uint8_t matrixCoefficients = 2;

    // Reads one sequence parameter set NAL unit (its two-byte header first, emulation prevention bytes in
    // place). Nothing when the unit is no base-layer SPS or is malformed or cut short: hostile bytes are read
    // no further than their end, and every count is checked against its bound before it drives a loop.
    static std::optional<SequenceParameterSet> Read(std::vector<std::uint8_t> const& unit);
};

} // namespace HEIC
