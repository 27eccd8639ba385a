// Files that declare more than they hold, or more than any camera makes, are refused with a clear error
// before memory is allocated for what they declare.
#include "HEIFFixture.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/Converter.hpp"
#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace PipelineTests;

namespace {

// A tile record as the bitstream extraction hands it over: a declared size and a few stream bytes that
// are never looked at when the size is refused.
HEIC::TileBuffer DeclaredTile(std::uint64_t width, std::uint64_t height) {
    HEIC::TileBuffer tile;
    tile.first.width = width;
    tile.first.height = height;
    tile.first.size = 8;
    tile.second.reset(static_cast<unsigned char*>(std::calloc(8, 1)));
    return tile;
}

std::string DecodingError(std::vector<HEIC::TileBuffer> const& in, HEIC::HEVCDecoder& decoder) {
    std::vector<HEIC::TileBuffer> out;
    try {
        decoder.Decode(in, out);
    } catch (std::runtime_error const& error) {
        EXPECT_TRUE(out.empty()) << "a refused picture decoded " << out.size() << " tiles";
        return error.what();
    }
    return "decoded";
}

struct DeclaredPicture {
    char const* name;
    std::uint64_t tileWidth, tileHeight, tiles;
    char const* message;
};

class DeclaredPictureTests : public testing::TestWithParam<DeclaredPicture> {};

} // namespace

TEST_P(DeclaredPictureTests, AreRefusedBeforeAnyTileIsDecoded) {
    std::vector<HEIC::TileBuffer> in;
    for (std::uint64_t i = 0; i < GetParam().tiles; ++i) {
        in.push_back(DeclaredTile(GetParam().tileWidth, GetParam().tileHeight));
    }
    HEIC::HEVCDecoder decoder;
    EXPECT_EQ(DecodingError(in, decoder), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DeclaredPictureTests,
    testing::Values(
        DeclaredPicture{"OneHugeTile", 40000, 40000, 1,
                        "Image of 1600000000 pixels exceeds the limit of 1073741824 pixels"},
        // Each tile is acceptable; the grid they make is not.
        DeclaredPicture{"GridOfLargeTiles", 16384, 16384, 5,
                        "Image of 1342177280 pixels exceeds the limit of 1073741824 pixels"},
        // Sizes that overflow 64 bits when multiplied or added up still count as too large.
        DeclaredPicture{"OverflowingTile", 1ull << 40, 1ull << 40, 1,
                        "Image of 18446744073709551615 pixels exceeds the limit of 1073741824 pixels"},
        DeclaredPicture{"OverflowingGrid", 1ull << 31, 1ull << 31, 5,
                        "Image of 18446744073709551615 pixels exceeds the limit of 1073741824 pixels"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Limits, AStreamThatDecodesToMoreThanItsTileDeclaresIsRefused) {
    std::optional<HEIC::TileBuffer> stream = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 128, 64});
    if (!stream) {
        GTEST_SKIP() << "libx265 cannot encode the test picture";
    }
    // The tile claims 8x8, which fits a limit of 4096 pixels; its stream is twice that limit.
    stream->first.width = 8;
    stream->first.height = 8;
    std::vector<HEIC::TileBuffer> in;
    in.push_back(std::move(*stream));
    HEIC::HEVCDecoder decoder(4096);
    std::vector<HEIC::TileBuffer> out;
    EXPECT_THROW(decoder.Decode(in, out), std::runtime_error);
    EXPECT_TRUE(out.empty() || !out.front().second);
}

TEST(Limits, APictureWithinTheLimitDecodes) {
    std::optional<HEIC::TileBuffer> stream = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 128, 64});
    if (!stream) {
        GTEST_SKIP() << "libx265 cannot encode the test picture";
    }
    std::vector<HEIC::TileBuffer> in;
    in.push_back(std::move(*stream));
    HEIC::HEVCDecoder decoder(128 * 64);
    EXPECT_EQ(DecodingError(in, decoder), "decoded");
}

namespace {

// One item of 64-byte extents at the start of the file: each extent lies inside the file, and enough of
// them add up to more bytes than the file has.
Bytes FileWithExtents(std::size_t extentCount) {
    std::vector<Extent> const extents(extentCount, Extent{0, 64});
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "hvc1"}}), MakeILOC({{1, 0, 0, extents}}),
                          MakeIPRP({MakeISPE(64, 64)}, {{1, {1}}})}));
    return Join({MakeFTYP("heic", {"mif1", "heic"}), meta, MakeBox("mdat", Bytes(64, 'x'))});
}

} // namespace

TEST(Limits, AnItemWithMoreDataThanTheFileIsRefused) {
    TemporaryFile const hostile(FileWithExtents(100));
    ASSERT_LT(fs::file_size(hostile.Path()), 100u * 64u);
    HEIC::File const file{HEIC::Path(hostile.Path())};
    std::vector<std::uint8_t> data;
    try {
        file.GetItemData(1, data);
        ADD_FAILURE() << "read " << data.size() << " bytes";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "Item data exceeds the file");
    }
    EXPECT_TRUE(data.empty());

    TemporaryFile const fair(FileWithExtents(2));
    HEIC::File const fairFile{HEIC::Path(fair.Path())};
    fairFile.GetItemData(1, data);
    EXPECT_EQ(data.size(), 128u);
}

// A JPEG under a HEIC name opens as such and has no items; asking for them answers nothing.
TEST(Limits, AJpegFileUnderAnotherNameAnswersNoItems) {
    TemporaryFile const jpeg(Join({{0xFF, 0xD8, 0xFF, 0xE0}, U16(16), Bytes(14, 0), {0xFF, 0xD9}}));
    HEIC::File const file{HEIC::Path(jpeg.Path())};
    ASSERT_TRUE(file.IsJPEG());
    EXPECT_EQ(file.GetPrimaryItemID(), 0u);
    EXPECT_EQ(file.GetItemType(1), "");
    EXPECT_TRUE(file.GetItemIDs().empty());
    EXPECT_TRUE(file.GetItemReferences(1).empty());
    EXPECT_TRUE(file.GetItemProperties(1).empty());
    std::vector<std::uint8_t> data{1};
    file.GetItemData(1, data);
    EXPECT_TRUE(data.empty());
}

namespace {

// The corpus movie with the picture size of its HEVC sample entry set to width x height: the size the
// demuxer reports before anything is decoded.
std::vector<char> MovieDeclaring(std::uint16_t width, std::uint16_t height) {
    std::ifstream stream(fs::path(HEIC_CORPUS_DIR) / "videos/hevc-720p-rotate90.mov", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::string_view const view(bytes.data(), bytes.size());
    std::size_t const entry = view.find("hvc1", view.find("stsd"));
    if (bytes.empty() || entry == std::string_view::npos) {
        return {};
    }
    // Type, 6 reserved bytes, the data reference index and 16 bytes of pre-defined fields come first.
    std::size_t const sizeField = entry + 4 + 24;
    bytes[sizeField] = static_cast<char>(width >> 8);
    bytes[sizeField + 1] = static_cast<char>(width & 0xFF);
    bytes[sizeField + 2] = static_cast<char>(height >> 8);
    bytes[sizeField + 3] = static_cast<char>(height & 0xFF);
    return bytes;
}

} // namespace

TEST(Limits, AVideoDeclaringMoreThan16384PixelsASideIsRefused) {
    std::vector<char> const movie = MovieDeclaring(20000, 720);
    if (movie.empty()) {
        GTEST_SKIP() << "corpus video missing";
    }
    fs::path const folder = fs::temp_directory_path() / ("LimitTests-" + std::to_string(::getpid()));
    fs::create_directories(folder / "out");
    fs::path const source = folder / "huge.mov";
    std::ofstream(source, std::ios::binary).write(movie.data(), static_cast<std::streamsize>(movie.size()));
    HEIC::Converter::ConversionParams params;
    params.videoFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::VideoFormat::MOV);
    params.videoQuality = 50;
    std::string failure;
    try {
        HEIC::Converter().Convert({HEIC::Path(source.string())}, HEIC::Path((folder / "out").string()),
                                  params, true);
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure,
              "Failed to convert huge.mov: The video picture of 20000x720 pixels exceeds 16384x16384");
    EXPECT_TRUE(fs::is_empty(folder / "out"));
    fs::remove_all(folder);
}
