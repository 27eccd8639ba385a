#pragma once

#include "movie/MovieBox.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// What a track box (trak) says of its track. Each throws "The movie header is damaged" for a box too short
// for what it must hold.

// The track's ID from its header (tkhd); nothing without one.
std::optional<std::uint32_t> TrackID(MovieBox const& track);

// The handler type of the track's media (hdlr): "vide", "soun", "meta", "tmcd"; "" without one.
std::string HandlerType(MovieBox const& track);

// The sample table (stbl) of the track's media; null without one.
MovieBox const* SampleTable(MovieBox const& track);

// The types of the boxes inside the first sample entry of a video track (hvcC, lhvC, colr, ...); nothing
// for a track of another kind or without a sample description.
std::vector<std::string> VisualSampleEntryBoxes(MovieBox const& track);

} // namespace HEIC
