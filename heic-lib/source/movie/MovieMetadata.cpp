#include "movie/MovieMetadata.hpp"

#include "movie/ChunkOffsets.hpp"
#include "movie/MovieBox.hpp"
#include "movie/MovieFile.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace HEIC {

namespace {

constexpr std::array<char const*, 2> metadataBoxes = {"udta", "meta"};

// The source's boxes replace the muxer's own: FFmpeg writes only the few keys it knows, and those came
// from the source.
void CarryOverMetadata(MovieBox const& source, MovieBox& movie) {
    for (char const* type : metadataBoxes) {
        if (MovieBox const* box = source.FindChild(type)) {
            movie.RemoveChildren(type);
            movie.children.push_back(*box);
        }
    }
}

// The order of the new file: the file type box stays first, the movie box follows, then every other box
// in its old order.
std::vector<std::size_t> NewOrder(MovieFile const& file) {
    std::vector<std::size_t> order;
    bool const typeFirst = file.boxes.front().type == "ftyp" && file.movieIndex != 0;
    if (typeFirst) {
        order.push_back(0);
    }
    order.push_back(file.movieIndex);
    for (std::size_t index = typeFirst ? 1 : 0; index < file.boxes.size(); ++index) {
        if (index != file.movieIndex) {
            order.push_back(index);
        }
    }
    return order;
}

// The new offset of every box in the new order, the movie box at its new size.
std::vector<std::uint64_t> NewOffsets(MovieFile const& file, std::uint64_t movieSize) {
    std::vector<std::uint64_t> offsets(file.boxes.size(), 0);
    std::uint64_t position = 0;
    for (std::size_t const index : NewOrder(file)) {
        offsets[index] = position;
        position += index == file.movieIndex ? movieSize : file.boxes[index].size;
    }
    return offsets;
}

OffsetMove MoveWithBoxes(MovieFile const& file, std::vector<std::uint64_t> const& offsets) {
    return [&file, &offsets](std::uint64_t offset) {
        for (std::size_t index = 0; index < file.boxes.size(); ++index) {
            TopLevelBox const& box = file.boxes[index];
            if (index != file.movieIndex && offset >= box.offset && offset - box.offset < box.size) {
                return offset - box.offset + offsets[index];
            }
        }
        throw std::runtime_error("The movie header is damaged");
    };
}

// The movie box for its new place, with 64-bit chunk offsets only when 32-bit ones no longer reach.
MovieBox LaidOutMovie(MovieFile const& file) {
    for (bool const wide : {false, true}) {
        MovieBox movie = file.movie;
        if (wide) {
            MoveChunkOffsets(
                movie, [](std::uint64_t offset) { return offset; }, true);
        }
        std::vector<std::uint64_t> const offsets = NewOffsets(file, movie.Size());
        if (MoveChunkOffsets(movie, MoveWithBoxes(file, offsets), false)) {
            return movie;
        }
    }
    throw std::runtime_error("The movie header is damaged");
}

void CopyRange(std::istream& input, std::ostream& output, TopLevelBox const& box) {
    std::vector<char> buffer(std::size_t(1) << 20);
    input.clear();
    input.seekg(static_cast<std::streamoff>(box.offset));
    for (std::uint64_t left = box.size; left > 0;) {
        auto const chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
        if (!input.read(buffer.data(), chunk) || !output.write(buffer.data(), chunk)) {
            throw std::runtime_error("Cannot write the movie file");
        }
        left -= static_cast<std::uint64_t>(chunk);
    }
}

void WriteLaidOut(std::istream& input, MovieFile const& file, MovieBox const& movie,
                  Path const& destination) {
    std::ofstream output(destination.GetPath(), std::ios::binary | std::ios::trunc);
    for (std::size_t const index : NewOrder(file)) {
        if (index == file.movieIndex) {
            std::vector<std::uint8_t> header;
            movie.AppendTo(header);
            output.write(reinterpret_cast<char const*>(header.data()),
                         static_cast<std::streamsize>(header.size()));
        } else {
            CopyRange(input, output, file.boxes[index]);
        }
    }
    output.close();
    if (!output) {
        throw std::runtime_error("Cannot write the movie file");
    }
}

} // namespace

void WriteMovieWithSourceMetadata(Path const& source, Path const& written, Path const& destination) {
    std::ifstream sourceFile = OpenMovieForReading(source);
    std::optional<MovieFile> const sourceMovie =
        ReadMovieFile(sourceFile, ReadLeadingTopLevelBoxes(sourceFile));
    std::ifstream writtenFile = OpenMovieForReading(written);
    std::optional<MovieFile> movieFile = ReadMovieFile(writtenFile, ReadTopLevelBoxes(writtenFile));
    if (!movieFile) {
        throw std::runtime_error("The movie file is damaged");
    }
    if (sourceMovie) {
        CarryOverMetadata(sourceMovie->movie, movieFile->movie);
    }
    MovieBox const movie = LaidOutMovie(*movieFile);
    WriteLaidOut(writtenFile, *movieFile, movie, destination);
}

} // namespace HEIC
