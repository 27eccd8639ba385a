#include "movie/MovieMetadata.hpp"

#include "movie/CarriedTracks.hpp"
#include "movie/ChunkOffsets.hpp"
#include "movie/MovieBox.hpp"
#include "movie/MovieFile.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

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

// What the new file takes from the source beyond its metadata: the media data of the carried tracks, as a
// box of the written file's list that is not in the written file, and the bytes after the source's last
// box (Samsung's slow-motion SEFT trailer), which go after everything else.
struct SourceData {
    std::optional<std::size_t> addedBox;
    std::vector<std::uint8_t> addedHeader;
    std::vector<TopLevelBox> addedRanges;
    std::optional<TopLevelBox> trailer;
};

std::vector<std::uint8_t> MediaDataHeader(std::uint64_t contentSize) {
    bool const large = contentSize + 8 > std::numeric_limits<std::uint32_t>::max();
    std::uint64_t const size = contentSize + (large ? 16 : 8);
    std::vector<std::uint8_t> bytes;
    auto const append = [&bytes](std::uint64_t value, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    append(large ? 1 : size, 4);
    for (char const letter : std::string_view("mdat")) {
        bytes.push_back(static_cast<std::uint8_t>(letter));
    }
    if (large) {
        append(size, 8);
    }
    return bytes;
}

// The carried tracks go into the movie, their samples into a media data box placed after the written
// file's boxes.
std::vector<std::string> AddCarriedTracks(MovieFile const& source, MovieFile& written, SourceData& data) {
    CarriedTracks carried = CarryDataTracks(source.movie, written.movie);
    if (carried.tracks.empty()) {
        return carried.leftOut;
    }
    TopLevelBox const& last = written.boxes.back();
    std::uint64_t const start = last.offset + last.size;
    data.addedHeader = MediaDataHeader(carried.samplesSize);
    std::uint64_t const dataStart = start + data.addedHeader.size();
    for (MovieBox& track : carried.tracks) {
        MoveChunkOffsets(
            track, [dataStart](std::uint64_t offset) { return offset + dataStart; }, false);
    }
    AddTracks(written.movie, std::move(carried.tracks));
    data.addedBox = written.boxes.size();
    data.addedRanges = std::move(carried.samples);
    written.boxes.push_back({"mdat", start, data.addedHeader.size() + carried.samplesSize});
    return carried.leftOut;
}

std::optional<TopLevelBox> Trailer(std::istream& file, std::vector<TopLevelBox> const& boxes) {
    file.clear();
    file.seekg(0, std::ios::end);
    auto const size = static_cast<std::uint64_t>(file.tellg());
    std::uint64_t const end = boxes.empty() ? 0 : boxes.back().offset + boxes.back().size;
    return end < size ? std::optional(TopLevelBox{"", end, size - end}) : std::nullopt;
}

void WriteBytes(std::ostream& output, std::vector<std::uint8_t> const& bytes) {
    output.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteLaidOut(std::istream& input, std::istream& source, MovieFile const& file, MovieBox const& movie,
                  SourceData const& data, Path const& destination) {
    std::ofstream output(destination.GetPath(), std::ios::binary | std::ios::trunc);
    for (std::size_t const index : NewOrder(file)) {
        if (index == data.addedBox) {
            WriteBytes(output, data.addedHeader);
            for (TopLevelBox const& range : data.addedRanges) {
                CopyRange(source, output, range);
            }
        } else if (index == file.movieIndex) {
            std::vector<std::uint8_t> header;
            movie.AppendTo(header);
            WriteBytes(output, header);
        } else {
            CopyRange(input, output, file.boxes[index]);
        }
    }
    if (data.trailer) {
        CopyRange(source, output, *data.trailer);
    }
    output.close();
    if (!output) {
        throw std::runtime_error("Cannot write the movie file");
    }
}

} // namespace

std::vector<std::string> WriteMovieWithSourceMetadata(Path const& source, Path const& written,
                                                      Path const& destination) {
    std::ifstream sourceFile = OpenMovieForReading(source);
    std::vector<TopLevelBox> sourceBoxes = ReadLeadingTopLevelBoxes(sourceFile);
    SourceData data;
    data.trailer = Trailer(sourceFile, sourceBoxes);
    std::optional<MovieFile> const sourceMovie = ReadMovieFile(sourceFile, std::move(sourceBoxes));
    std::ifstream writtenFile = OpenMovieForReading(written);
    std::optional<MovieFile> movieFile = ReadMovieFile(writtenFile, ReadTopLevelBoxes(writtenFile));
    if (!movieFile) {
        throw std::runtime_error("The movie file is damaged");
    }
    std::vector<std::string> leftOut;
    if (sourceMovie) {
        CarryOverMetadata(sourceMovie->movie, movieFile->movie);
        leftOut = AddCarriedTracks(*sourceMovie, *movieFile, data);
    }
    MovieBox const movie = LaidOutMovie(*movieFile);
    WriteLaidOut(writtenFile, sourceFile, *movieFile, movie, data, destination);
    return leftOut;
}

} // namespace HEIC
