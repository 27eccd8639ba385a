/*
 * Tests the reading, changing and writing of movie headers on small files put together byte by
 * byte. The builders nest length-prefixed boxes into strings; the parser turns them into trees,
 * which are compared after being written back. The chunk offset tests change the table inside such
 * a tree. The fixture's tests write a source and a muxed file to disk, merge them into a
 * destination and follow its chunk offsets to the media, so a header moved without correcting its
 * offsets is noticed.
 */
#include "movie/ChunkOffsets.hpp"
#include "movie/MovieBox.hpp"
#include "movie/MovieMetadata.hpp"
#include "movie/TopLevelBoxes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Emits the highest byte first: 512 in four bytes is 00 00 02 00. A value too large for the length
// loses its upper bytes, and the length may be at most 8.
Bytes BigEndian(std::uint64_t value, int length) {
    Bytes bytes;
    for (int index = length - 1; index >= 0; --index) {
        bytes.push_back(static_cast<char>(value >> (8 * index)));
    }
    return bytes;
}

// The size counts the 8 bytes of the header itself, so a box without content says 8. The type has
// to be four characters long.
Bytes Box(std::string const& type, Bytes const& content) {
    return BigEndian(content.size() + 8, 4) + type + content;
}

// A chunk offset table (stco, or co64 when wide) with these entries.
Bytes OffsetTable(std::vector<std::uint64_t> const& offsets, bool wide = false) {
    // Four zero bytes for version and flags come first, then the number of entries; the entries
    // therefore start at byte 8, where EntriesOf begins to read.
    Bytes content = BigEndian(0, 4) + BigEndian(offsets.size(), 4);
    for (std::uint64_t const offset : offsets) {
        content += BigEndian(offset, wide ? 8 : 4);
    }
    return Box(wide ? "co64" : "stco", content);
}

// The table is the last child of stbl, which TableOf relies on. The other boxes hold filler bytes,
// and the extra boxes follow the track inside moov.
Bytes Movie(Bytes const& table, Bytes const& extra = "") {
    Bytes const sampleTable = Box("stbl", Box("stsz", Bytes(12, '\0')) + table);
    return Box("moov", Box("mvhd", Bytes(100, '\1')) +
                           Box("trak", Box("tkhd", Bytes(84, '\2')) + Box("mdia", Box("minf", sampleTable))) +
                           extra);
}

std::vector<std::uint8_t> AsVector(Bytes const& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Turns a box tree back into bytes, for comparison with the string it was built from.
Bytes Written(HEIC::MovieBox const& box) {
    std::vector<std::uint8_t> bytes;
    box.AppendTo(bytes);
    return {bytes.begin(), bytes.end()};
}

// The bytes must hold exactly one box at the top level. It is returned by value, as the vector it
// came from ends with this function.
HEIC::MovieBox ParseOne(Bytes const& bytes) {
    std::vector<HEIC::MovieBox> boxes = HEIC::MovieBox::ParseAll(AsVector(bytes));
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.front();
}

// Works only on trees shaped as Movie builds them: no step checks for a missing child. The
// reference points into the movie passed in, which must outlive it.
HEIC::MovieBox const& TableOf(HEIC::MovieBox const& movie) {
    return movie.FindChild("trak")->FindChild("mdia")->FindChild("minf")->FindChild("stbl")->children.back();
}

// The box type decides the entry width. A payload of 00000000 00000002 00000028 00000FA0 gives 40
// and 4000. The stored count is skipped and reading runs to the end of the payload, so tests that
// need the number of entries check the result's size.
std::vector<std::uint64_t> EntriesOf(HEIC::MovieBox const& table) {
    std::size_t const width = table.type == "co64" ? 8 : 4;
    std::vector<std::uint64_t> entries;
    for (std::size_t at = 8; at + width <= table.payload.size(); at += width) {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) {
            value = value << 8 | table.payload[at + index];
        }
        entries.push_back(value);
    }
    return entries;
}

// A header that is parsed and written without a change must come out identical, and its computed
// size must match the real one.
TEST(MovieBox, WritesBackTheBytesItRead) {
    Bytes const movie = Movie(OffsetTable({40, 4000}), Box("udta", Box("\xA9xyz", "+1+2/")));
    HEIC::MovieBox const parsed = ParseOne(movie);
    EXPECT_EQ(parsed.Size(), movie.size());
    EXPECT_EQ(Written(parsed), movie);
    EXPECT_NE(parsed.FindChild("udta"), nullptr);
    // User data is carried as it is, not opened.
    EXPECT_TRUE(parsed.FindChild("udta")->children.empty());
}

TEST(MovieBox, PassesOverAZeroTerminator) {
    Bytes const movie = Movie(OffsetTable({40}));
    // Drops the old 8-byte header and wraps the content anew, so that the size of moov includes
    // the four zero bytes. They must not become a child, nor be refused as a box that is too
    // short.
    Bytes const terminated = Box("moov", movie.substr(8) + Bytes(4, '\0'));
    EXPECT_EQ(ParseOne(terminated).children.size(), ParseOne(movie).children.size());
}

TEST(MovieBox, RefusesBoxesThatDoNotFit) {
    Bytes const movie = Movie(OffsetTable({40}));
    // In order: a moov that claims one byte more than there is, six bytes that cannot hold a
    // header, a size of 4 that is smaller than the header, and a size of 1, which announces a
    // 64-bit size, followed by 8, less than that longer header's 16 bytes.
    for (Bytes const& damaged : {movie.substr(0, movie.size() - 1), movie.substr(0, 6),
                                 BigEndian(4, 4) + "moov", BigEndian(1, 4) + "moov" + BigEndian(8, 8)}) {
        EXPECT_THROW(HEIC::MovieBox::ParseAll(AsVector(damaged)), std::runtime_error);
    }
    // The table announces three entries but holds one. Parsing accepts this, since the box sizes
    // are right; the error appears only when the entries are to be moved.
    Bytes const shortTable = Movie(Box("stco", BigEndian(0, 4) + BigEndian(3, 4) + BigEndian(40, 4)));
    HEIC::MovieBox parsed = ParseOne(shortTable);
    EXPECT_THROW(HEIC::MoveChunkOffsets(
                     parsed, [](std::uint64_t offset) { return offset; }, false),
                 std::runtime_error);
}

// Covers the three outcomes: the offsets fit and the table keeps its type, they do not fit and
// widening is not allowed, or the table is widened.
TEST(ChunkOffsets, MoveEveryEntryAndWidenOnlyWhenAsked) {
    HEIC::MovieBox movie = ParseOne(Movie(OffsetTable({40, 4000})));
    EXPECT_TRUE(HEIC::MoveChunkOffsets(
        movie, [](std::uint64_t offset) { return offset + 100; }, false));
    EXPECT_EQ(TableOf(movie).type, "stco");
    EXPECT_EQ(EntriesOf(TableOf(movie)), (std::vector<std::uint64_t>{140, 4100}));

    // 2 to the power of 32, the smallest value that four bytes cannot hold, so adding it pushes
    // even the entry 40 out of range.
    std::uint64_t const beyond = std::uint64_t(std::numeric_limits<std::uint32_t>::max()) + 1;
    // An offset that does not fit is reported by returning false, not by throwing as for a
    // malformed table.
    EXPECT_FALSE(HEIC::MoveChunkOffsets(
        movie, [&](std::uint64_t offset) { return offset + beyond; }, false));

    // Parsed afresh, because the offsets in the first tree have already been moved.
    HEIC::MovieBox wide = ParseOne(Movie(OffsetTable({40, 4000})));
    EXPECT_TRUE(HEIC::MoveChunkOffsets(
        wide, [&](std::uint64_t offset) { return offset + beyond; }, true));
    EXPECT_EQ(TableOf(wide).type, "co64");
    EXPECT_EQ(EntriesOf(TableOf(wide)), (std::vector<std::uint64_t>{40 + beyond, 4000 + beyond}));
}

class MovieMetadata : public testing::Test {
protected:
    void SetUp() override {
        // A random number in the name keeps runs in parallel apart.
        folder = fs::temp_directory_path() / ("MovieMetadataTests-" + std::to_string(std::random_device()()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before its path is returned.
    fs::path Write(std::string const& name, Bytes const& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    static Bytes Read(fs::path const& path) {
        std::ifstream input(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
};

// The destination takes its type, media and chunk table from the written file, and its user data,
// metadata and trailer from the source. As the header moves in front of the media, each offset has
// to grow by the header's size.
TEST_F(MovieMetadata, PutsTheHeaderFirstWithTheSourcesMetadataAndItsChunksWhereTheyWent) {
    Bytes const fileType = Box("ftyp", "isom" + BigEndian(512, 4) + "isom");
    Bytes const media = Box("mdat", "....FIRST.....SECOND");
    // The muxer's file: type, media, then the header whose chunks point into the media.
    std::uint64_t const mediaAt = fileType.size();
    Bytes const muxerUserData = Box("udta", Box("\xA9swr", "Lavf"));
    // FIRST begins 12 bytes into the media box: 8 of header and 4 dots. SECOND begins 10 later,
    // after 5 letters and 5 dots. The type box takes 20 bytes, so the offsets are 32 and 42 before
    // the header moves.
    fs::path const written = Write(
        "written.mp4", fileType + media + Movie(OffsetTable({mediaAt + 12, mediaAt + 22}), muxerUserData));
    Bytes const userData = Box("udta", Box("\xA9xyz", "+48.8584+002.2945/") + Box("\xA9mak", "Apple"));
    Bytes const keys = Box("meta", Box("hdlr", Bytes(25, '\0')) + Box("keys", Bytes(8, '\0')));
    // Some cameras append a trailer of their own after the last box; it stays after the last box.
    Bytes const trailer = "SEFH\1\2\3SEFT";
    // The source has a single chunk where the written file has two, so a table taken from the
    // wrong file would show in the count below.
    fs::path const source =
        Write("source.mov", Box("ftyp", "qt  " + BigEndian(0, 4) + "qt  ") + Box("mdat", "xx") +
                                Movie(OffsetTable({16}), userData + keys) + trailer);
    fs::path const destination = folder / "destination.mp4";

    HEIC::WriteMovieWithSourceMetadata(HEIC::Path(source.string()), HEIC::Path(written.string()),
                                       HEIC::Path(destination.string()));

    std::ifstream file(destination, std::ios::binary);
    // The trailer is not a box; this reader returns the boxes in front of it.
    std::vector<HEIC::TopLevelBox> const boxes = HEIC::ReadLeadingTopLevelBoxes(file);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "moov");
    EXPECT_EQ(boxes[2].type, "mdat");
    Bytes const bytes = Read(destination);
    EXPECT_EQ(bytes.substr(0, fileType.size()), fileType);
    // From the media box to the end of the file there is nothing but the media and the source's
    // trailer, both unchanged.
    EXPECT_EQ(bytes.substr(boxes[2].offset), media + trailer);
    HEIC::MovieBox const movie = ParseOne(bytes.substr(boxes[1].offset, boxes[1].size));
    // Equal to the source's user data alone: the muxer's entry is replaced, not merged.
    EXPECT_EQ(Written(*movie.FindChild("udta")), userData);
    EXPECT_EQ(Written(*movie.FindChild("meta")), keys);
    std::vector<std::uint64_t> const chunks = EntriesOf(TableOf(movie));
    ASSERT_EQ(chunks.size(), 2u);
    // Reads the text at each offset instead of computing the offset, so the check holds whatever
    // size the header has.
    EXPECT_EQ(bytes.substr(chunks[0], 5), "FIRST");
    EXPECT_EQ(bytes.substr(chunks[1], 6), "SECOND");
}

// A source without a movie header is no error: the header still moves to the front and keeps what
// the muxer wrote.
TEST_F(MovieMetadata, KeepsTheMuxersUserDataWhenTheSourceHasNone) {
    Bytes const fileType = Box("ftyp", "qt  " + BigEndian(0, 4) + "qt  ");
    Bytes const muxerUserData = Box("udta", Box("\xA9swr", "Lavf"));
    // The offset skips the 8-byte header of the media box and points at the D of DATA.
    fs::path const written =
        Write("written.mov",
              fileType + Box("mdat", "DATA") + Movie(OffsetTable({fileType.size() + 8}), muxerUserData));
    // Not a movie at all: there is nothing to carry over.
    fs::path const source = Write("source.mov", Box("free", ""));
    fs::path const destination = folder / "destination.mov";

    HEIC::WriteMovieWithSourceMetadata(HEIC::Path(source.string()), HEIC::Path(written.string()),
                                       HEIC::Path(destination.string()));

    Bytes const bytes = Read(destination);
    std::ifstream file(destination, std::ios::binary);
    std::vector<HEIC::TopLevelBox> const boxes = HEIC::ReadTopLevelBoxes(file);
    ASSERT_EQ(boxes.size(), 3u);
    HEIC::MovieBox const movie = ParseOne(bytes.substr(boxes[1].offset, boxes[1].size));
    EXPECT_EQ(Written(*movie.FindChild("udta")), muxerUserData);
    EXPECT_EQ(bytes.substr(EntriesOf(TableOf(movie)).front(), 4), "DATA");
}

// The first file has no header; in the second the media box claims 400 bytes but ends after its
// own 8. The source has no header either, which the test above shows is accepted, so the exception
// is due to the written file.
TEST_F(MovieMetadata, FailsForAWrittenFileWithoutAHeader) {
    fs::path const written = Write("written.mov", Box("ftyp", "qt  ") + Box("mdat", "DATA"));
    fs::path const damaged = Write("damaged.mov", Box("ftyp", "qt  ") + BigEndian(400, 4) + "mdat");
    fs::path const source = Write("source.mov", Box("ftyp", "qt  "));
    for (fs::path const& path : {written, damaged}) {
        EXPECT_THROW(HEIC::WriteMovieWithSourceMetadata(HEIC::Path(source.string()),
                                                        HEIC::Path(path.string()),
                                                        HEIC::Path((folder / "out.mov").string())),
                     std::runtime_error)
            << path;
    }
}

} // namespace
