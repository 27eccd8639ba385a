#pragma once

#include "movie/MovieBox.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

// The source's timed metadata and telemetry tracks (Apple's mebx, Android's mett, GoPro's gpmd and tmcd)
// that the muxed movie lacks: FFmpeg's muxers cannot write their sample entries, so their trak boxes are
// carried over as they were, with the written movie's track IDs, their references (cdsc) pointing at the
// written tracks, and 64-bit chunk offsets into one media data box of their samples added to the file.
struct CarriedTracks {
    std::vector<MovieBox> tracks;
    // The source's byte ranges that make up the added media data, in order.
    std::vector<TopLevelBox> samples;
    std::uint64_t samplesSize = 0;
    // The sample entry types of the tracks whose sample tables could not be followed.
    std::vector<std::string> leftOut;
};

// The tracks of source to carry into written, with chunk offsets counted from the added media data's first
// byte. Throws "The movie header is damaged" for a movie box without the headers every movie has.
CarriedTracks CarryDataTracks(MovieBox const& source, MovieBox const& written);

// Puts the carried tracks into the written movie and moves its next track ID past them.
void AddTracks(MovieBox& written, std::vector<MovieBox> tracks);

} // namespace HEIC
