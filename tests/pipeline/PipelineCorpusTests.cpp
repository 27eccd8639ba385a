// The file model, the tile decoder and the assembly on real files from phones, cameras and other writers.

#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"
#include "HEIFFixture.hpp"
#include "pipeline/GridComposer.hpp"
#include "pipeline/ImageAssembly.hpp"
#include "pipeline/TileBitstream.hpp"
#include "pipeline/TileNormalization.hpp"

#include <ISOBMFF/HVCC.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Every corpus file is named relative to this folder. The tests that read it begin with the check
// below, so a checkout without the corpus skips them instead of failing.
std::filesystem::path const corpus = std::filesystem::path(HEIC_CORPUS_DIR) / "images";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would run on. It belongs before the first use
// of a corpus file.
#define SKIP_WITHOUT_CORPUS()                                                                                \
    if (!std::filesystem::is_directory(corpus)) {                                                            \
        GTEST_SKIP() << "corpus folder " << corpus << " is absent";                                          \
    }

HEIC::Path CorpusPath(std::string const& name) {
    return HEIC::Path((corpus / name).string());
}

struct OpeningCase {
    char const* file;
    char const* outcome; // "HEIC", "JPEG", "PNG" or the error text
};

// Folds both results into one string, so that a table row can expect either a format or an exact
// error text. "HEIC" means that the file opened and is neither JPEG nor PNG; nothing is decoded
// here. Only a runtime_error becomes text, so any other exception escapes and fails the test.
std::string Open(std::string const& name) {
    try {
        HEIC::File const file(CorpusPath(name));
        return file.IsJPEG() ? "JPEG" : file.IsPNG() ? "PNG" : "HEIC";
    } catch (std::runtime_error const& error) {
        return error.what();
    }
}

// The two files with a HEIC extension but other content must be told apart by what they hold, not
// by their names. An empty file fails with the reader's message, while the corrupted and truncated
// ones share the message for invalid files.
TEST(PipelineCorpusTests, EveryImageOpensExceptTheDamagedOnes) {
    SKIP_WITHOUT_CORPUS();
    OpeningCase const cases[] = {
        {"iphone8plus-portrait-arrow.heic", "HEIC"},
        {"exif-xmp-iptc-64x64.heic", "HEIC"},
        {"pug-64x64-thumbnails.heic", "HEIC"},
        {"rainbow-451x461.heic", "HEIC"},
        {"alpha-512x512.heic", "HEIC"},
        {"sony-a7siii-10bit-422.hif", "HEIC"},
        {"nokia-grid-960x640.heic", "HEIC"},
        {"nokia-autumn-1440x960.heic", "HEIC"},
        {"nokia-overlay-1000x680.heic", "HEIC"},
        {"nokia-alpha-1440x960.heic", "HEIC"},
        {"nokia-candle-sequence.heic", "HEIC"},
        {"jpeg-with-exif-orientation6-named.HEIC", "JPEG"},
        {"png-named.heic", "PNG"},
        {"corrupted.heic", "File is not a valid HEIC file"},
        {"truncated.heic", "File is not a valid HEIC file"},
        {"empty.heic", "Invalid read - Not enough data available"},
    };
    for (OpeningCase const& c : cases) {
        // Open returns a std::string, so this compares text and not pointers. EXPECT lets the
        // remaining files be checked after a mismatch.
        EXPECT_EQ(Open(c.file), c.outcome) << c.file;
    }
}

// The primary item of a corpus file, extracted and decoded the way the conversion does it.
struct DecodedPicture {
    // Runs the whole path up to decoded tiles: find the primary item, list its tile items, extract
    // their streams, decode them. A grid contributes the items it references, in their order; any
    // other item is its own single tile. A failure in any step leaves the constructor as an
    // exception.
    explicit DecodedPicture(std::string const& name) : file(CorpusPath(name)) {
        id = file.GetPrimaryItemID();
        std::vector<std::uint32_t> const items =
            file.GetItemType(id) == "grid" ? file.GetItemReferences(id) : std::vector<std::uint32_t>{id};
        // One variable serves all the extractions, so whatever one call leaves in it is what the
        // next one starts from.
        std::uint64_t capacity = HEIC::tileStagingStep;
        for (std::uint32_t item : items) {
            // An item that yields no stream is left out, so an index into streams is a position
            // among the extracted items, which need not be the position in the grid's reference
            // list.
            if (auto stream = HEIC::ExtractTileBitstream(file, item, capacity)) {
                streams.push_back(std::move(*stream));
            }
        }
        HEIC::HEVCDecoder decoder;
        decoder.Decode(streams, tiles);
    }

    // Deep copies, since a TileBuffer owns its samples and cannot simply be shared. Composing
    // works on the copies, so the decoded tiles stay available for composing again and for
    // comparing samples with the canvas.
    std::vector<HEIC::TileBuffer> CopyOfTiles() const {
        std::vector<HEIC::TileBuffer> copies;
        for (HEIC::TileBuffer const& tile : tiles) {
            HEIC::TileBuffer copy;
            copy.first = tile.first;
            // The buffer comes from malloc, so the owning pointer has to release it with free;
            // memory from new would not match.
            copy.second.reset(static_cast<unsigned char*>(std::malloc(tile.first.size)));
            std::memcpy(copy.second.get(), tile.second.get(), tile.first.size);
            copies.push_back(std::move(copy));
        }
        return copies;
    }

    HEIC::PictureCanvas Compose(bool ignoreRotation) const {
        std::vector<HEIC::TileBuffer> copies = CopyOfTiles();
        // The geometry is an argument and is therefore worked out before ComposeGrid starts, while
        // the copies are still whole.
        return HEIC::ComposeGrid(copies, HEIC::GetImageGeometry(file, id, copies, ignoreRotation));
    }

    HEIC::File file;
    std::uint32_t id = 0;
    // The coded data is kept after decoding, so that ComposeWhileDecoding can decode it a second
    // time.
    std::vector<HEIC::TileBuffer> streams;
    std::vector<HEIC::TileBuffer> tiles;
};

// A picture's canvas, or the failure that composing it gave.
struct Composed {
    HEIC::PictureCanvas canvas;
    std::string failure;
};

// What composing the first tileCount decoded tiles gives.
Composed ComposeDecodedTiles(DecodedPicture const& picture, std::size_t tileCount, bool ignoreRotation) {
    std::vector<HEIC::TileBuffer> tiles = picture.CopyOfTiles();
    tiles.resize(tileCount);
    // Geometry and composition share this try block, so a grid short of tiles is reported as text
    // whichever of the two refuses it.
    try {
        return {
            HEIC::ComposeGrid(tiles, HEIC::GetImageGeometry(picture.file, picture.id, tiles, ignoreRotation)),
            ""};
    } catch (std::runtime_error const& error) {
        return {{}, error.what()};
    }
}

// What composing the first tileCount tiles while they are being decoded gives.
Composed ComposeWhileDecoding(DecodedPicture const& picture, std::size_t tileCount, bool ignoreRotation) {
    std::vector<HEIC::TileBuffer> streams;
    for (std::size_t i = 0; i < tileCount; ++i) {
        HEIC::TileBuffer stream;
        stream.first = picture.streams[i].first;
        stream.second.reset(static_cast<unsigned char*>(std::malloc(stream.first.size)));
        std::memcpy(stream.second.get(), picture.streams[i].second.get(), stream.first.size);
        streams.push_back(std::move(stream));
    }
    // Made outside the try block: an exception from this constructor is not turned into a failure
    // text but ends the test.
    HEIC::GridComposer composer(picture.file, picture.id, tileCount, ignoreRotation);
    try {
        HEIC::HEVCDecoder decoder;
        // The index tells the composer which tile of the grid it gets, so placement does not
        // depend on the order in which tiles are finished.
        decoder.Decode(streams, [&composer](std::size_t index, HEIC::TileView const& tile) {
            composer.Place(index, tile);
        });
        // Must come after Decode has returned, when no more tiles will be placed, and before the
        // canvas is taken, so that a failure here is returned in place of a canvas.
        composer.CheckGeometry();
        return {composer.TakeCanvas(), ""};
    } catch (std::runtime_error const& error) {
        return {{}, error.what()};
    }
}

// Range and matrix count as part of the picture, because equal samples show different colours
// under another range or matrix. Planes are compared row by row, as the two strides may differ and
// the padding at the end of a row means nothing.
bool SamePicture(HEIC::PictureCanvas const& a, HEIC::PictureCanvas const& b) {
    if (a.width != b.width || a.height != b.height || a.colourRange != b.colourRange ||
        a.colourMatrix != b.colourMatrix) {
        return false;
    }
    for (std::uint32_t y = 0; y < a.height; ++y) {
        // Each chroma row serves two luma rows, so it is compared only at the even one. With a
        // height of 461, y runs to 460 and the chroma rows 0 to 230 are each visited once.
        bool const chromaRow = y % 2 == 0;
        // Rounded up, so that an odd width keeps its last chroma column: 451 gives 226.
        std::uint32_t const chromaWidth = (a.width + 1) / 2;
        if (std::memcmp(a.planeY + y * a.lumaStride, b.planeY + y * b.lumaStride, a.width) != 0 ||
            (chromaRow && (std::memcmp(a.planeU + y / 2 * a.chromaStride, b.planeU + y / 2 * b.chromaStride,
                                       chromaWidth) != 0 ||
                           std::memcmp(a.planeV + y / 2 * a.chromaStride, b.planeV + y / 2 * b.chromaStride,
                                       chromaWidth) != 0))) {
            return false;
        }
    }
    return true;
}

struct StreamingCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters and
    // digits.
    char const* name;
    char const* file;
    bool ignoreRotation;
    std::size_t droppedTiles; // left off the end, so that the grid is short of tiles
    // The exact message expected from both ways of composing; empty when both must succeed.
    char const* failure;
};

class ComposingWhileDecodingTests : public testing::TestWithParam<StreamingCase> {};

// Tiles placed by the lanes as they are decoded make the canvas that the decoded tiles make, sample for
// sample; a grid they do not fill fails with the same message.
TEST_P(ComposingWhileDecodingTests, MatchesComposingTheDecodedTiles) {
    SKIP_WITHOUT_CORPUS();
    StreamingCase const& c = GetParam();
    DecodedPicture const picture(c.file);
    // Leaves at least one tile and keeps the unsigned subtraction below from wrapping around.
    ASSERT_GT(picture.streams.size(), c.droppedTiles);
    std::size_t const count = picture.streams.size() - c.droppedTiles;
    Composed const expected = ComposeDecodedTiles(picture, count, c.ignoreRotation);
    Composed const actual = ComposeWhileDecoding(picture, count, c.ignoreRotation);
    // Both ways are held to the same literal text, which also proves their messages equal to each
    // other.
    EXPECT_EQ(expected.failure, c.failure);
    EXPECT_EQ(actual.failure, c.failure);
    // A canvas must own a block exactly when no failure is expected: the first character of an
    // empty C string is its terminating zero.
    EXPECT_EQ(actual.canvas.block != nullptr, c.failure[0] == 0);
    if (expected.failure.empty() && actual.failure.empty()) {
        EXPECT_TRUE(SamePicture(actual.canvas, expected.canvas));
    }
}

// The short case drops one of the phone picture's 48 tiles, 8 x 6, hence the 47 in its message.
// The same file is also run with its rotation applied and ignored, as turning changes where each
// tile lands.
INSTANTIATE_TEST_SUITE_P(
    Corpus, ComposingWhileDecodingTests,
    testing::Values(StreamingCase{"PhoneGridTurned", "iphone8plus-portrait-arrow.heic", false, 0, ""},
                    StreamingCase{"PhoneGridAsStored", "iphone8plus-portrait-arrow.heic", true, 0, ""},
                    StreamingCase{"PhoneGridShortOfATile", "iphone8plus-portrait-arrow.heic", false, 1,
                                  "Grid of 8x6 tiles of 512x512 pixels does not match the 47 decoded tiles"},
                    StreamingCase{"CameraGridThroughTheScaler", "sony-a7siii-10bit-422.hif", false, 0, ""},
                    StreamingCase{"LimitedRangeGrid", "nokia-grid-960x640.heic", false, 0, ""},
                    StreamingCase{"OneCroppedTile", "rainbow-451x461.heic", false, 0, ""}),
    [](testing::TestParamInfo<StreamingCase> const& info) { return info.param.name; });

// The size check demands that a tile's buffer holds exactly the bytes its description calls for.
// The ASSERT on the count leaves only this function, not the test that called it.
void ExpectTiles(DecodedPicture const& picture, std::size_t count, std::uint64_t width,
                 std::uint64_t height) {
    ASSERT_EQ(picture.tiles.size(), count);
    for (HEIC::TileBuffer const& tile : picture.tiles) {
        EXPECT_EQ(tile.first.width, width);
        EXPECT_EQ(tile.first.height, height);
        EXPECT_EQ(tile.first.size, HEIC::PackedSize(tile.first));
    }
}

// The 8 x 6 tiles of 512 pixels cover 4096 x 3072, so the canvas cuts 64 columns at the right and
// 48 rows at the bottom. Composing once without and once with the rotation gives the pair that is
// compared.
TEST(PipelineCorpusTests, PhoneGridDecodesToFullRangeTilesAndTurnsUpright) {
    SKIP_WITHOUT_CORPUS();
    DecodedPicture const picture("iphone8plus-portrait-arrow.heic");
    EXPECT_EQ(picture.file.GetItemType(picture.id), "grid");
    ExpectTiles(picture, 48, 512, 512);
    EXPECT_EQ(picture.tiles.front().first.colourRange, HEIC::ColourRange::Full);

    HEIC::PictureCanvas const stored = picture.Compose(true);
    HEIC::PictureCanvas const upright = picture.Compose(false);
    ASSERT_EQ(stored.width, 4032u);
    ASSERT_EQ(stored.height, 3024u);
    ASSERT_EQ(upright.width, 3024u);
    ASSERT_EQ(upright.height, 4032u);
    EXPECT_EQ(upright.colourRange, HEIC::ColourRange::Full);
    // Angle 3: the image's bottom-left pixel is the top-left one, and so on for every pixel and chroma sample
    // (checked on a lattice).
    EXPECT_EQ(upright.planeY[0], stored.planeY[3023 * stored.lumaStride]);
    // Mismatches are counted and checked once, so a wrong turn gives one failure instead of
    // thousands. A step of 14 visits 288 rows of 216 points.
    int wrong = 0;
    for (std::uint64_t y = 0; y < upright.height; y += 14) {
        for (std::uint64_t x = 0; x < upright.width; x += 14) {
            // Upright column x comes from stored row 3023 - x, and upright row y from stored
            // column y. For x = 14, y = 28 that is stored column 28, row 3009; the chroma sample
            // at 7, 14 comes from column 14, row 1504.
            std::uint64_t const sx = y, sy = stored.height - 1 - x;
            wrong += upright.planeY[y * upright.lumaStride + x] != stored.planeY[sy * stored.lumaStride + sx];
            wrong += upright.planeU[(y / 2) * upright.chromaStride + x / 2] !=
                     stored.planeU[(sy / 2) * stored.chromaStride + sx / 2];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Two columns of 480 and two rows of 320 fill 960 x 640 exactly, so no tile is cropped and the
// tile borders fall at known offsets.
TEST(PipelineCorpusTests, NokiaGridIsLimitedRangeAndComposesItsFourTiles) {
    SKIP_WITHOUT_CORPUS();
    DecodedPicture const picture("nokia-grid-960x640.heic");
    ExpectTiles(picture, 4, 480, 320);
    EXPECT_EQ(picture.tiles.front().first.colourRange, HEIC::ColourRange::Limited);
    HEIC::PictureCanvas const canvas = picture.Compose(false);
    EXPECT_EQ(canvas.width, 960u);
    EXPECT_EQ(canvas.height, 640u);
    EXPECT_EQ(canvas.colourRange, HEIC::ColourRange::Limited);
    // The second tile's first pixel sits right of the first tile.
    EXPECT_EQ(canvas.planeY[480], picture.tiles[1].second.get()[0]);
    // Tiles run row by row, so the third one opens the second tile row, at luma row 320.
    EXPECT_EQ(canvas.planeY[320 * canvas.lumaStride], picture.tiles[2].second.get()[0]);
}

// The primary item is no grid here, so it is extracted directly as the one tile.
TEST(PipelineCorpusTests, NokiaSingleImageIsLimitedRange) {
    SKIP_WITHOUT_CORPUS();
    DecodedPicture const picture("nokia-autumn-1440x960.heic");
    ExpectTiles(picture, 1, 1440, 960);
    EXPECT_EQ(picture.tiles.front().first.colourRange, HEIC::ColourRange::Limited);
}

TEST(PipelineCorpusTests, CameraGridOfTenBit422TilesDecodesAndComposes) {
    SKIP_WITHOUT_CORPUS();
    DecodedPicture const picture("sony-a7siii-10bit-422.hif");
    // The decoder configuration is looked up on a tile, since that is the item that carries HEVC
    // data.
    std::uint32_t const firstTile = picture.file.GetItemReferences(picture.id).front();
    std::shared_ptr<ISOBMFF::HVCC> configuration;
    for (auto const& property : picture.file.GetItemProperties(firstTile)) {
        // The cast gives null for every other kind of property, so the first HVCC found is kept
        // and later ones do not replace it.
        configuration = configuration ? configuration : std::dynamic_pointer_cast<ISOBMFF::HVCC>(property);
    }
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->GetChromaFormat(), 2); // 4:2:2
    EXPECT_EQ(configuration->GetBitDepthLumaMinus8(), 2);
    // Laid out two by two the tiles cover 4352 x 2944, of which the canvas below keeps 4240 x
    // 2832, cutting 112 at the right and at the bottom.
    ExpectTiles(picture, 4, 2176, 1472);

    HEIC::PictureCanvas const canvas = picture.Compose(false);
    EXPECT_EQ(canvas.width, 4240u);
    EXPECT_EQ(canvas.height, 2832u);
    // The canvas keeps the tiles' 10-bit 4:2:2 samples.
    EXPECT_EQ(canvas.layout, (HEIC::SampleLayout{10, 1, 0}));
    // Reads a two-byte sample, low byte first, and scales 10 bits to 8. The offset counts samples,
    // not bytes. The bytes 0x00, 0x02 make 512, which becomes 128; the highest value, 1023,
    // becomes 255.
    auto const sample = [](unsigned char const* plane, std::uint64_t offset) {
        return static_cast<unsigned>(plane[2 * offset] | plane[2 * offset + 1] << 8) / 4;
    };
    // A photograph: luma spreads over the range, and colour is not flat grey.
    unsigned lowest = 255, highest = 0, colourful = 0;
    for (std::uint64_t y = 0; y < canvas.height; y += 8) {
        for (std::uint64_t x = 0; x < canvas.width; x += 8) {
            // Strides are in bytes, so half a stride is the row length in samples that the lambda
            // expects.
            unsigned const luma = sample(canvas.planeY, y * canvas.lumaStride / 2 + x);
            lowest = std::min(lowest, luma);
            highest = std::max(highest, luma);
            // In 4:2:2 chroma is halved only across, so the row is y while the column is x / 2. A
            // sample counts as colourful when it lies more than 4 from 128, the neutral value.
            colourful +=
                std::abs(static_cast<int>(sample(canvas.planeU, y * canvas.chromaStride / 2 + x / 2)) - 128) >
                4;
        }
    }
    EXPECT_GT(highest - lowest, 100u);
    EXPECT_GT(colourful, 100u);
}

// The coded picture is one column and one row larger than the visible one. As the first sample
// stays first, the crop takes them from the right and the bottom.
TEST(PipelineCorpusTests, CleanApertureCropsTheOddSizedPicture) {
    SKIP_WITHOUT_CORPUS();
    DecodedPicture const picture("rainbow-451x461.heic");
    ExpectTiles(picture, 1, 452, 462);
    HEIC::PictureCanvas const canvas = picture.Compose(false);
    EXPECT_EQ(canvas.width, 451u);
    EXPECT_EQ(canvas.height, 461u);
    EXPECT_EQ(canvas.planeY[0], picture.tiles.front().second.get()[0]);
}

// An overlay item holds a description and no coded picture. Extraction must answer with an empty
// result, not an exception, and must leave the capacity as it was.
TEST(PipelineCorpusTests, ItemsWithoutHEVCDataAreSkipped) {
    SKIP_WITHOUT_CORPUS();
    HEIC::File const file(CorpusPath("nokia-overlay-1000x680.heic"));
    std::uint64_t capacity = HEIC::tileStagingStep;
    EXPECT_EQ(file.GetItemType(file.GetPrimaryItemID()), "iovl");
    EXPECT_FALSE(HEIC::ExtractTileBitstream(file, file.GetPrimaryItemID(), capacity));
    EXPECT_EQ(capacity, HEIC::tileStagingStep);
}

// Damaged copies of a real file: every step either works or fails with a runtime_error, never reading or
// writing outside its buffers (run under the address sanitizer to see the latter).
TEST(PipelineCorpusTests, DamagedCopiesFailCleanly) {
    SKIP_WITHOUT_CORPUS();
    std::ifstream source(corpus / "rainbow-451x461.heic", std::ios::binary);
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // a function declaration.
    std::vector<char> const original((std::istreambuf_iterator<char>(source)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 1000u);
    std::vector<std::vector<char>> copies;
    // Truncated copies: the first 8 bytes, then 219, 430 and so on, so that the cut falls in many
    // different structures.
    for (std::size_t length = 8; length < original.size(); length += 211) {
        copies.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // Copies of full length with a single changed byte, taken from the start of the file. XOR with
    // a nonzero value changes the byte whatever it was.
    for (std::size_t position = 0; position < 1200; position += 7) {
        std::vector<char> flipped = original;
        flipped[position] = static_cast<char>(flipped[position] ^ 0x5A);
        copies.push_back(std::move(flipped));
    }
    int converted = 0;
    for (std::vector<char> const& copy : copies) {
        PipelineTests::TemporaryFile const file(std::vector<std::uint8_t>(copy.begin(), copy.end()));
        // Only a runtime_error counts as a clean failure; any other exception, such as a bad_alloc
        // from an absurd declared size, escapes the loop and fails the test.
        try {
            HEIC::File const opened{HEIC::Path(file.Path())};
            // The damage may make the file pass for another format, which has no items to ask for.
            if (opened.IsJPEG() || opened.IsPNG()) {
                continue;
            }
            std::uint32_t const id = opened.GetPrimaryItemID();
            std::uint64_t capacity = HEIC::tileStagingStep;
            std::vector<HEIC::TileBuffer> streams, tiles;
            // The source file is a single picture, so its primary item is extracted without
            // looking for grid references.
            if (auto stream = HEIC::ExtractTileBitstream(opened, id, capacity)) {
                streams.push_back(std::move(*stream));
            }
            HEIC::HEVCDecoder decoder;
            decoder.Decode(streams, tiles);
            // A copy whose item yields no stream leaves no tiles, and there is then nothing to
            // compose.
            if (!tiles.empty()) {
                HEIC::PictureCanvas const canvas =
                    HEIC::ComposeGrid(tiles, HEIC::GetImageGeometry(opened, id, tiles, false));
                // Counts the copies that got through every step, so that the test cannot pass
                // merely because all of them were rejected early.
                converted += canvas.width > 0;
            }
        } catch (std::runtime_error const&) {
        }
    }
    // Flipped bytes in unused fields leave the picture intact.
    EXPECT_GT(converted, 0);
}

} // namespace
