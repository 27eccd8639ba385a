#pragma once

#include "HEIC/Path.hpp"
#include "movie/MovieBox.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <fstream>
#include <optional>
#include <vector>

namespace HEIC {

// A movie file's top-level boxes and its movie box, parsed.
struct MovieFile {
    std::vector<TopLevelBox> boxes;
    std::size_t movieIndex = 0;
    MovieBox movie;
};

// Throws "Cannot open the movie file" when the file cannot be opened.
std::ifstream OpenMovieForReading(Path const& path);

// The file's movie box among the boxes read from it; nothing for a file without one. Throws "The movie file
// is damaged" or "The movie header is damaged" when the box cannot be read.
std::optional<MovieFile> ReadMovieFile(std::istream& file, std::vector<TopLevelBox> boxes);

} // namespace HEIC
