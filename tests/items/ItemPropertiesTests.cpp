/*
 * Checks how crop, size, rotation and colour come out of item properties, first function by
 * function and then through a whole file. ReadProperty turns hand-built payload bytes into boxes
 * that go straight to ReadCleanAperture and ReadDeclaredColour. The geometry tests instead put the
 * bytes of MakeGeometryFile in a temporary file, open it as a HEIC::File and pass it to
 * GetImageGeometry with made-up tiles. Item 1 carries all the properties there; item 7 is not
 * listed in the file and stands for an item without any.
 */
#include "HEIC/File.hpp"
#include "HEIFFixture.hpp"
#include "items/ItemProperties.hpp"
#include "pipeline/ImageAssembly.hpp"

#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/COLR.hpp>
#include <ISOBMFF/Parser.hpp>

#include <gtest/gtest.h>

namespace {

using namespace PipelineTests;

// A property box read from its payload bytes, as the parser reads it.
template <typename T>
std::shared_ptr<ISOBMFF::Box> ReadProperty(std::string const& type, Bytes const& payload) {
    // The payload holds no size or type field, so the type has to be given to the constructor.
    auto box = std::make_shared<T>(type);
    ISOBMFF::Parser parser;
    ISOBMFF::BinaryDataStream stream(payload);
    box->ReadPayload(parser, stream);
    return box;
}

// Builds the eight 32-bit fields of a clap payload, 32 bytes in all, as numerator and denominator
// pairs. The offsets are signed: the cast keeps their bits, so -1 is written as 0xFFFFFFFF.
Bytes CleanAperture(std::uint32_t widthN, std::uint32_t widthD, std::uint32_t heightN, std::uint32_t heightD,
                    std::int32_t horizontalN, std::uint32_t horizontalD, std::int32_t verticalN,
                    std::uint32_t verticalD) {
    return Join({U32(widthN), U32(widthD), U32(heightN), U32(heightD),
                 U32(static_cast<std::uint32_t>(horizontalN)), U32(horizontalD),
                 U32(static_cast<std::uint32_t>(verticalN)), U32(verticalD)});
}

// Only the matrix and the range vary between the tests, so the two fields before the matrix are
// fixed. The range flag is the top bit of the last byte, hence 0x80.
Bytes Nclx(std::uint16_t matrix, bool fullRange) {
    return Join({{'n', 'c', 'l', 'x'}, U16(1), U16(13), U16(matrix), {std::uint8_t(fullRange ? 0x80 : 0)}});
}

// The width and height are those of the picture the aperture is laid over. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits or underscores.
struct ApertureCase {
    char const* name;
    Bytes payload;
    std::uint32_t width, height;
    HEIC::CropRectangle expected;
};

class CleanApertureTests : public testing::TestWithParam<ApertureCase> {};

TEST_P(CleanApertureTests, CropsLikeViewers) {
    ApertureCase const& c = GetParam();
    HEIC::PropertyList const properties = {ReadProperty<ISOBMFF::Box>("clap", c.payload)};
    HEIC::CropRectangle const crop = HEIC::ReadCleanAperture(properties, c.width, c.height);
    EXPECT_EQ(crop.x, c.expected.x);
    EXPECT_EQ(crop.y, c.expected.y);
    EXPECT_EQ(crop.width, c.expected.width);
    EXPECT_EQ(crop.height, c.expected.height);
}

// The offset moves the aperture's centre from the picture's centre, so left = (picture width -
// aperture width) / 2 + offset. TrimsOnePixel gives (452 - 451) / 2 - 1/2 = 0, and Offset gives 50
// + 10 = 60 across and 25 - 5 = 20 down. In FractionalSize the width 100.5 becomes 101 and the
// left edge 49.75 becomes 49. LargerThanImage would start at -50 and is clipped to the picture. An
// aperture wholly outside, a zero denominator or a payload of 28 bytes instead of 32 leaves the
// whole picture.
INSTANTIATE_TEST_SUITE_P(
    Apertures, CleanApertureTests,
    testing::Values(
        // The odd-sized picture of the corpus: one column and row trimmed on the right and bottom.
        ApertureCase{
            "TrimsOnePixel", CleanAperture(451, 1, 461, 1, -1, 2, -1, 2), 452, 462, {0, 0, 451, 461}},
        ApertureCase{"Centred", CleanAperture(100, 1, 50, 1, 0, 1, 0, 1), 200, 100, {50, 25, 100, 50}},
        ApertureCase{"Offset", CleanAperture(100, 1, 50, 1, 10, 1, -5, 1), 200, 100, {60, 20, 100, 50}},
        ApertureCase{
            "FractionalSize", CleanAperture(201, 2, 100, 2, 0, 1, 0, 1), 200, 100, {49, 25, 101, 50}},
        ApertureCase{"LargerThanImage", CleanAperture(300, 1, 50, 1, 0, 1, 0, 1), 200, 100, {0, 25, 200, 50}},
        ApertureCase{"OutsideImage", CleanAperture(10, 1, 10, 1, 500, 1, 0, 1), 200, 100, {0, 0, 200, 100}},
        ApertureCase{"ZeroDenominator", CleanAperture(100, 0, 50, 1, 0, 1, 0, 1), 200, 100, {0, 0, 200, 100}},
        ApertureCase{"ShortPayload", Bytes(28, 1), 200, 100, {0, 0, 200, 100}}),
    [](testing::TestParamInfo<ApertureCase> const& info) { return info.param.name; });

// A picture composed of decoded tiles takes its item's matrix, unless that names none or names the RGB
// samples the decoder has already turned into YUV of the tiles' matrix.
TEST(DeclaredColourTests, ComposedPicturesTakeTheDeclaredMatrixOverTheTiles) {
    using HEIC::ColourMatrix;
    EXPECT_EQ(HEIC::ComposedMatrix(ColourMatrix::BT2020NonConstant, ColourMatrix::BT709),
              ColourMatrix::BT2020NonConstant);
    EXPECT_EQ(HEIC::ComposedMatrix(ColourMatrix::Unspecified, ColourMatrix::BT709), ColourMatrix::BT709);
    EXPECT_EQ(HEIC::ComposedMatrix(ColourMatrix::RGB, ColourMatrix::SMPTE170M), ColourMatrix::SMPTE170M);
}

TEST(DeclaredColourTests, TheFirstNclxPropertyNamesRangeAndMatrix) {
    // In turn: an ICC profile in front is passed over for the nclx box behind it; of two nclx
    // boxes the first wins, so matrix 6 with limited range hides the second; matrix 0 comes
    // through as RGB; and an empty list leaves both values unspecified.
    struct Case {
        HEIC::PropertyList properties;
        HEIC::ColourRange range;
        HEIC::ColourMatrix matrix;
    } const cases[] = {
        {{ReadProperty<ISOBMFF::COLR>("colr", Join({{'p', 'r', 'o', 'f'}, {1, 2, 3}})),
          ReadProperty<ISOBMFF::COLR>("colr", Nclx(1, true))},
         HEIC::ColourRange::Full,
         HEIC::ColourMatrix::BT709},
        {{ReadProperty<ISOBMFF::COLR>("colr", Nclx(6, false)),
          ReadProperty<ISOBMFF::COLR>("colr", Nclx(1, true))},
         HEIC::ColourRange::Limited,
         HEIC::ColourMatrix::SMPTE170M},
        // An RGB matrix is passed on: the decoder reads the coded planes as green, blue and red.
        {{ReadProperty<ISOBMFF::COLR>("colr", Nclx(0, true))},
         HEIC::ColourRange::Full,
         HEIC::ColourMatrix::RGB},
        {{}, HEIC::ColourRange::Unspecified, HEIC::ColourMatrix::Unspecified},
    };
    for (Case const& c : cases) {
        HEIC::ImageInfo info;
        HEIC::ReadDeclaredColour(c.properties, info);
        EXPECT_EQ(info.colourRange, c.range);
        EXPECT_EQ(info.colourMatrix, c.matrix);
    }
}

// One hvc1 item with a declared size of 500 x 500, rotation 3, a centred clean aperture and an nclx colour.
Bytes MakeGeometryFile() {
    // The order matters: the ipma box below refers to these by position, counting from 1.
    Bytes const properties = Join({MakeISPE(500, 500), MakeBox("irot", {3}), MakeBox("colr", Nclx(1, true)),
                                   MakeBox("clap", CleanAperture(400, 1, 300, 1, 0, 1, 0, 1))});
    // The ipma bytes read as one entry, for item 1, with 4 associations to properties 1 to 4. The
    // item has no location, as its geometry comes from properties and tiles, not from coded data.
    Bytes const meta = MakeFullBox(
        "meta", 0, 0,
        Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "hvc1"}}), MakeILOC({}),
              MakeBox("iprp", Join({MakeBox("ipco", properties),
                                    MakeFullBox("ipma", 0, 0, Join({U32(1), U16(1), {4, 1, 2, 3, 4}}))}))}));
    return Join({MakeFTYP("heic", {"mif1"}), meta});
}

// Only the dimensions are filled in; the tile gets no pixels.
std::vector<HEIC::TileBuffer> OneTile(std::uint64_t width, std::uint64_t height) {
    std::vector<HEIC::TileBuffer> tiles(1);
    tiles[0].first.width = width;
    tiles[0].first.height = height;
    return tiles;
}

TEST(ImageGeometryTests, TakesSizeAngleApertureAndColourFromTheItem) {
    // Declared before the File, so it is destroyed after it.
    TemporaryFile fixture(MakeGeometryFile());
    HEIC::File const file{HEIC::Path(fixture.Path())};
    HEIC::ImageGeometry const geometry = HEIC::GetImageGeometry(file, 1, OneTile(500, 500), false);
    EXPECT_EQ(geometry.width, 500u);
    EXPECT_EQ(geometry.height, 500u);
    EXPECT_EQ(geometry.angle, 3u);
    // The centred 400 x 300 aperture in 500 x 500 starts at (500 - 400) / 2 = 50 and (500 - 300) /
    // 2 = 100.
    EXPECT_EQ(geometry.crop.x, 50u);
    EXPECT_EQ(geometry.crop.y, 100u);
    EXPECT_EQ(geometry.crop.width, 400u);
    EXPECT_EQ(geometry.crop.height, 300u);
    EXPECT_EQ(geometry.colourRange, HEIC::ColourRange::Full);
    EXPECT_EQ(geometry.colourMatrix, HEIC::ColourMatrix::BT709);
}

// Encoders pad a picture to their coding blocks: the declared size holds over a larger coded tile (the
// composition crops the padding), as over several tiles. Only a picture of one tile that declares no size
// (item 7) takes the size it decodes to.
TEST(ImageGeometryTests, TheDeclaredSizeHoldsOverTheCodedSize) {
    struct Case {
        std::uint32_t item;
        std::size_t tileCount;
        std::uint32_t width, height;
        HEIC::CropRectangle crop;
    };
    TemporaryFile fixture(MakeGeometryFile());
    HEIC::File const file{HEIC::Path(fixture.Path())};
    for (Case const& c :
         {Case{1, 1, 500, 500, {50, 100, 400, 300}}, Case{1, 2, 500, 500, {50, 100, 400, 300}},
          Case{7, 1, 512, 512, {0, 0, 512, 512}}}) {
        std::vector<HEIC::TileBuffer> tiles = OneTile(512, 512);
        // For a count of 2 this appends a default tile without the 512 x 512 size, which must not
        // disturb the declared 500 x 500.
        tiles.resize(c.tileCount);
        HEIC::ImageGeometry const geometry = HEIC::GetImageGeometry(file, c.item, tiles, false);
        std::string const label =
            "item " + std::to_string(c.item) + ", " + std::to_string(c.tileCount) + " tiles";
        EXPECT_EQ(geometry.width, c.width) << label;
        EXPECT_EQ(geometry.height, c.height) << label;
        EXPECT_EQ(geometry.crop.x, c.crop.x) << label;
        EXPECT_EQ(geometry.crop.y, c.crop.y) << label;
        EXPECT_EQ(geometry.crop.width, c.crop.width) << label;
        EXPECT_EQ(geometry.crop.height, c.crop.height) << label;
    }
}

TEST(ImageGeometryTests, AnExifOrientationLeavesThePictureUnrotated) {
    TemporaryFile fixture(MakeGeometryFile());
    HEIC::File const file{HEIC::Path(fixture.Path())};
    // The last argument says that an Exif orientation applies; with it the angle is 0 although the
    // item's irot property says 3.
    EXPECT_EQ(HEIC::GetImageGeometry(file, 1, OneTile(500, 500), true).angle, 0u);
    // An item without properties: no size, no rotation.
    HEIC::ImageGeometry const bare = HEIC::GetImageGeometry(file, 7, {}, false);
    // With no tiles there is no decoded size to fall back on, unlike the item 7 case above, which
    // takes 512 x 512 from its one tile.
    EXPECT_EQ(bare.width, 0u);
    EXPECT_EQ(bare.angle, 0u);
}

} // namespace
