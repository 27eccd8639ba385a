/*
 * Opens a movie file and picks its movie box out of the list of top-level boxes, parsing only that
 * box into memory while the media data stays on disk.
 */
#include "movie/MovieFile.hpp"

#include <algorithm>
#include <stdexcept>

namespace HEIC {

std::ifstream OpenMovieForReading(Path const& path) {
    std::ifstream file(path.GetPath(), std::ios::binary);
    if (!file) {
        throw std::runtime_error("Cannot open the movie file");
    }
    return file;
}

std::optional<MovieFile> ReadMovieFile(std::istream& file, std::vector<TopLevelBox> boxes) {
    MovieFile movieFile;
    movieFile.boxes = std::move(boxes);
    auto const movie = std::find_if(movieFile.boxes.begin(), movieFile.boxes.end(),
                                    [](TopLevelBox const& box) { return box.type == "moov"; });
    if (movie == movieFile.boxes.end()) {
        return std::nullopt;
    }
    // An index, unlike a pointer or iterator, stays valid when boxes are appended to the list
    // later.
    movieFile.movieIndex = static_cast<std::size_t>(movie - movieFile.boxes.begin());
    std::vector<std::uint8_t> const bytes = ReadBoxBytes(file, *movie);
    std::vector<MovieBox> parsed = MovieBox::ParseAll(bytes);
    movieFile.movie = std::move(parsed.front());
    return movieFile;
}

} // namespace HEIC
