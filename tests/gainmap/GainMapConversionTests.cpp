/*
 * Converts HEIF files to JPEG and PNG and checks the gain map that comes out. MakeFixture encodes
 * a picture and a map as ramps and wraps them in boxes with Apple, Samsung or ISO metadata; Output
 * runs the converter in a folder of its own, and ReadUltraHdr takes the JPEG apart again. For
 * Apple maps ReconstructionError compares the HDR luminance of the output with Apple's formula on
 * the source map, following each output sample back through scaling, rotation and crop. Samsung
 * and ISO maps must keep their samples and metadata instead. Tests that need the encoder or the
 * corpus photo skip when it is missing.
 */
#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"
#include "driver/ConverterIMPL.hpp"
#include "exif/JpegData.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "imageoutput/ImageConversion.hpp"
#include "pipeline/PictureDecoding.hpp"

#include "GainMapTestSupport.hpp"
#include "HEIFFixture.hpp"
#include "HEVCTestStreams.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

using namespace GainMapTests;
namespace fs = std::filesystem;
using PipelineTests::Join;
using PipelineTests::MakeBox;
using PipelineTests::MakeFullBox;
using PipelineTests::U16;
using PipelineTests::U32;

namespace {

using Params = HEIC::Converter::ConversionParams;

// The inverse of the Rec. 709 transfer function, for v from 0 to 1: 0.5 gives about 0.26.
double Rec709ToLinear(double v) {
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}

// The inverse of the sRGB transfer function: 0.5 gives about 0.21. It serves the SDR picture,
// while the Apple map uses the Rec. 709 curve.
double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Apple: hdr = sdr × (1 + (headroom − 1) × g), g the map's sample linearised.
double AppleBoost(double headroom, double sample) {
    // Sample 0 gives 1 and sample 255 gives the headroom. With a headroom of 4, sample 128 gives
    // about 1 + 3 × 0.261 = 1.78.
    return 1 + (headroom - 1) * Rec709ToLinear(sample / 255.0);
}

// Ultra HDR, with the metadata our Apple conversion writes (min 0, max log2 headroom, gamma 1, offsets 0)
// and a display that can show the whole headroom.
double UltraHdrBoost(double headroom, double sample) {
    // The ends agree with AppleBoost but the middle does not: with a headroom of 4, sample 128
    // gives 2^(2 × 128 / 255), about 2.01 against Apple's 1.78. An Apple map therefore needs its
    // samples re-encoded, not just new metadata.
    return std::exp2(std::log2(headroom) * sample / 255.0);
}

// Owns a temporary folder and a converter. The path that Convert returns is good only while the
// object lives, since the destructor removes the folder; read the file before that.
class Output {
public:
    // The process ID keeps test processes running side by side apart, and the counter does so for
    // the objects within one process.
    Output()
        : folder(fs::temp_directory_path() /
                 ("gainmap-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))) {
        fs::create_directories(folder);
    }
    ~Output() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the test program.
        fs::remove_all(folder, ignored);
    }
    fs::path Convert(std::string const& input, Params const& params, HEIC::ThumbnailSize size = {}) {
        // The name depends only on the format, so a second conversion to the same format goes to
        // the same path.
        fs::path const target = folder / (params.imageFormat == 1 ? "out.png" : "out.jpg");
        HEIC::ConvertImage(
            converter, HEIC::Path(input), HEIC::Path(target.string()),
            [](HEIC::File const& file) { return file.GetPrimaryItemID(); }, params, size);
        return target;
    }

private:
    static inline int counter = 0;
    fs::path folder;
    HEIC::Converter::IMPL converter;
};

Params JpegParams(bool keepEXIF, float downscale = 0.0f) {
    Params params;
    params.imageFormat = 0;
    params.imageQuality = 90;
    params.imageDownscale = downscale;
    params.keepEXIF = keepEXIF;
    params.keepHDR = true;
    return params;
}

// Where output pixel (x, y) of a w x h picture rotated by `angle` quarter turns anticlockwise comes from in
// the unrotated picture of cropWidth x cropHeight.
std::pair<double, double> Unrotated(unsigned angle, double x, double y, double cropWidth, double cropHeight) {
    // Coordinates name pixel centres and may be fractions, hence the - 1 wherever an axis is
    // reversed. For one quarter turn of a 48 x 32 picture, output (0, 0) comes from (47, 0): the
    // top right corner moves to the top left.
    switch (angle % 4) {
    case 1:
        return {cropWidth - 1 - y, x};
    case 2:
        return {cropWidth - 1 - x, cropHeight - 1 - y};
    case 3:
        return {y, cropHeight - 1 - x};
    default:
        return {x, y};
    }
}

// A layout without a crop still has to give the full size of the map, such as 48 x 32, because
// ReconstructionError spreads the output over that canvas.
struct Layout {
    unsigned angle = 0;
    // The crop of the source map, in map pixels.
    double cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
};

// The HDR luminance error of the output's gain map against Apple's formula on the source map, over the
// pixels away from the border (where scaling filters reach outside the picture), weighted by the SDR
// luminance of the primary picture: sum |hdr_out - hdr_apple| / sum hdr_apple.
double ReconstructionError(UltraHdrFile const& output, double headroom, Layout const& layout,
                           std::function<double(double x, double y)> const& sourceMap) {
    GreyPicture const& map = output.gainMap;
    // An odd number of quarter turns exchanges the sides: a crop of 32 x 20 becomes a canvas of 20
    // x 32.
    bool const swapped = layout.angle % 2 == 1;
    double const canvasWidth = swapped ? layout.cropHeight : layout.cropWidth;
    double const canvasHeight = swapped ? layout.cropWidth : layout.cropHeight;
    double difference = 0, total = 0;
    for (int y = 1; y + 1 < map.height; ++y) {
        for (int x = 1; x + 1 < map.width; ++x) {
            // The output sample's centre in the gain map canvas before scaling, then in the source map.
            double const cx = (x + 0.5) * canvasWidth / map.width - 0.5;
            // The halves convert between pixel index and pixel centre. With 32 canvas rows over 16
            // map rows, y = 1 gives 1.5 × 2 - 0.5 = 2.5, midway between the two rows it covers.
            // Without them every comparison would be shifted by half a pixel.
            double const cy = (y + 0.5) * canvasHeight / map.height - 0.5;
            auto const [ux, uy] = Unrotated(layout.angle, cx, cy, layout.cropWidth, layout.cropHeight);
            // The map may be smaller than the picture, so its index is scaled up: with 48 map
            // columns over 96 picture columns, x = 10 reads column 20.
            int const px = std::min(output.primary.width - 1, x * output.primary.width / map.width);
            int const py = std::min(output.primary.height - 1, y * output.primary.height / map.height);
            double const sdr = SrgbToLinear(output.primary.At(px, py) / 255.0);
            // The crop's corner is added last, after the rotation is undone, because Layout gives
            // the crop in the unrotated source map. Both luminances use the same SDR value, so the
            // error measures the boost and not the loss in the primary picture.
            double const apple = sdr * AppleBoost(headroom, sourceMap(ux + layout.cropX, uy + layout.cropY));
            double const ours = sdr * UltraHdrBoost(headroom, map.At(x, y));
            difference += std::fabs(ours - apple);
            total += apple;
        }
    }
    // A map of less than three pixels on a side has no inner pixels. The result is then 0 / 0, a
    // NaN, which fails the comparison with allowedError.
    return difference / total;
}

// A HEIF file of a primary picture (hvc1, pictureWidth x pictureHeight, with an optional irot and clap) and
// an Apple gain map (hvc1, mapWidth x mapHeight) whose XMP gives the headroom.
// Where the gain map and its metadata come from: an Apple auxiliary image with its headroom in XMP, a
// Samsung one with hdrgm XMP, or an ISO 21496-1 tmap item derived from the picture and the map.
enum class Kind { Apple, Samsung, Iso };

// The metadata of the Samsung and ISO fixtures.
HEIC::GainMapMetadata VendorMetadata() {
    // The attributes of samsungXmp in MakeFixture spell out these same numbers, with 1/64 as
    // 0.015625 and 1/32 as 0.03125. Change both together, or the Samsung case will fail.
    HEIC::GainMapMetadata metadata;
    metadata.gainMapMin.fill(0.125);
    metadata.gainMapMax.fill(2.5);
    metadata.gamma.fill(1.25);
    metadata.offsetSdr.fill(1.0 / 64);
    metadata.offsetHdr.fill(1.0 / 32);
    metadata.hdrCapacityMin = 0.5;
    metadata.hdrCapacityMax = 2.5;
    return metadata;
}

// Tests set single fields with designated initialisers, which must follow the order of declaration
// here. The default map has half the picture's width and height, and a clapWidth of 0 leaves the
// clap out. The headroom is used only for the Apple kind.
struct FixtureShape {
    Kind kind = Kind::Apple;
    int pictureWidth = 96, pictureHeight = 64;
    int mapWidth = 48, mapHeight = 32;
    unsigned angle = 0;
    // clap in picture pixels: width, height and the centre's offset.
    int clapWidth = 0, clapHeight = 0, clapOffsetX = 0, clapOffsetY = 0;
    double headroom = 4.0;
};

// The gain map fixture's samples: a smooth ramp in both directions, from 30 to 217 over 48 x 32 pixels.
double MapSample(double x, double y) {
    // Being linear, the ramp has the same value at the centre of a group of pixels as the group
    // has on average, so downscaling adds little error of its own. It also takes the fractional
    // positions that ReconstructionError asks for.
    return 30 + 2 * x + 3 * y;
}

// An Annex B stream as the length-prefixed NAL units of an item's data.
Bytes LengthPrefixed(HEIC::TileBuffer const& stream) {
    std::uint8_t const* data = stream.second.get();
    std::size_t const size = stream.first.size;
    std::vector<std::pair<std::size_t, std::size_t>> units;
    // Each start code 00 00 01 opens a unit and closes the one before it.
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (!units.empty()) {
                std::size_t end = i;
                // Zeros ahead of a start code belong to the code or to padding, not to the unit.
                // In 00 00 01 40 0C 00 00 00 01 the second code is found at index 6, and stepping
                // back over the zero at index 5 ends the first unit after 0C.
                while (end > units.back().first && data[end - 1] == 0) {
                    --end;
                }
                units.back().second = end;
            }
            // The end is provisional: the next start code corrects it, and the last unit keeps the
            // end of the stream.
            units.push_back({i + 3, size});
            // Together with the loop's own step this moves on by three, past the start code.
            i += 2;
        }
    }
    Bytes out;
    for (auto const& [begin, end] : units) {
        // Each unit gets a 32-bit length, the size that the hvcC box in MakeFixture announces.
        out = Join({out, U32(static_cast<std::uint32_t>(end - begin)), Bytes(data + begin, data + end)});
    }
    return out;
}

// Encodes one full-range 4:2:0 picture whose samples the pattern gives by plane, x and y. It
// returns nothing when the encoder yields no stream, which the tests turn into a skip.
std::optional<Bytes> CodedPicture(int width, int height, std::function<unsigned(int, int, int)> pattern) {
    PipelineTests::SyntheticPicture picture{
        AV_PIX_FMT_YUV420P, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, std::move(pattern)};
    std::optional<HEIC::TileBuffer> const stream = PipelineTests::EncodeSyntheticPicture(picture);
    if (!stream) {
        return std::nullopt;
    }
    return LengthPrefixed(*stream);
}

Bytes Infe(std::uint16_t id, std::string const& type, std::string const& contentType = "") {
    // Item ID, a protection index of 0, the four-letter type and an empty name, which is just its
    // NUL. A mime item has its content type after that, with a NUL as well.
    Bytes payload = Join({U16(id), U16(0), Bytes(type.begin(), type.end()), {0}});
    if (!contentType.empty()) {
        payload = Join({payload, Bytes(contentType.begin(), contentType.end()), {0}});
    }
    return MakeFullBox("infe", 2, 0, payload);
}

std::optional<Bytes> MakeFixture(FixtureShape const& shape) {
    // The picture becomes item 1, the map item 2 and the description of the map item 3. Luma runs
    // from 90 to 158 over the default 96 x 64 pixels and chroma is neutral, so the picture is
    // grey.
    std::optional<Bytes> const picture =
        CodedPicture(shape.pictureWidth, shape.pictureHeight, [](int plane, int x, int y) -> unsigned {
            return plane == 0 ? static_cast<unsigned>(90 + x / 2 + y / 3) : 128u;
        });
    std::optional<Bytes> const map =
        CodedPicture(shape.mapWidth, shape.mapHeight, [](int plane, int x, int y) {
            return plane == 0 ? static_cast<unsigned>(std::lround(MapSample(x, y))) : 128u;
        });
    if (!picture || !map) {
        return std::nullopt;
    }
    std::string const appleXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                                 "xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\">"
                                 "<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>"
                                 "<HDRGainMap:HDRGainMapHeadroom>" +
                                 std::to_string(shape.headroom) +
                                 "</HDRGainMap:HDRGainMapHeadroom></rdf:Description></rdf:RDF></x:xmpmeta>";
    std::string const samsungXmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
        "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
        "hdrgm:GainMapMin=\"0.125\" "
        "hdrgm:GainMapMax=\"2.5\" hdrgm:Gamma=\"1.25\" hdrgm:OffsetSDR=\"0.015625\" "
        "hdrgm:OffsetHDR=\"0.03125\" "
        "hdrgm:HDRCapacityMin=\"0.5\" hdrgm:HDRCapacityMax=\"2.5\"/></rdf:RDF></x:xmpmeta>";
    Bytes toneMap = HEIC::SerializeIsoGainMapMetadata(VendorMetadata());
    // A tmap item has a version byte of its own, 0, ahead of the ISO metadata.
    toneMap.insert(toneMap.begin(), 0);
    Bytes const description = shape.kind == Kind::Iso       ? toneMap
                              : shape.kind == Kind::Samsung ? Bytes(samsungXmp.begin(), samsungXmp.end())
                                                            : Bytes(appleXmp.begin(), appleXmp.end());
    std::string const auxiliaryType = shape.kind == Kind::Samsung
                                          ? "urn:com:samsung:photo:2024:aux:hdrgainmap"
                                          : "urn:com:apple:photo:2020:aux:hdrgainmap";
    // For Apple and Samsung the map is an auxiliary image of the picture, and the XMP item
    // describes the map, not the picture.
    std::vector<PipelineTests::Reference> references = {{"auxl", 2, {1}}, {"cdsc", 3, {2}}};
    Bytes descriptionEntry = Infe(3, "mime", "application/rdf+xml");
    if (shape.kind == Kind::Iso) {
        // The order counts: the tmap item is derived from the base picture first and the gain map
        // second.
        references = {{"dimg", 3, {1, 2}}};
        descriptionEntry = Infe(3, "tmap");
    }
    // An ISO map goes without the auxC property, because the tmap item already marks it out. No
    // kind gives the map an irot or a clap, so a turned or cropped output map can only have got
    // that from the picture.
    std::vector<std::uint8_t> const mapProperties =
        shape.kind == Kind::Iso ? std::vector<std::uint8_t>{1, 3} : std::vector<std::uint8_t>{1, 3, 4};
    // The extents in the iloc box follow this order: the picture at 0, the map after it and the
    // description after both.
    Bytes const idat = Join({*picture, *map, description});
    auto const pictureSize = static_cast<std::uint32_t>(picture->size());
    auto const mapSize = static_cast<std::uint32_t>(map->size());
    // The byte 0x03 stands for NAL unit lengths of four bytes, as LengthPrefixed writes them. The
    // last byte says that there are no parameter set arrays, so the parameter sets have to be in
    // the item data itself.
    Bytes const hvcc = MakeBox("hvcC", Join({{1}, Bytes(20, 0), {0x03}, {0}}));
    // Items refer to properties by their position in this list, counted from 1: the picture's ispe
    // is 2, the map's is 3, auxC is 4 and irot is 5. A property put in the middle would shift all
    // the numbers after it.
    std::vector<Bytes> properties = {hvcc, PipelineTests::MakeISPE(shape.pictureWidth, shape.pictureHeight),
                                     PipelineTests::MakeISPE(shape.mapWidth, shape.mapHeight),
                                     PipelineTests::MakeAUXC(auxiliaryType),
                                     MakeBox("irot", {static_cast<std::uint8_t>(shape.angle)})};
    std::vector<std::uint8_t> pictureProperties = {1, 2, 5};
    if (shape.clapWidth > 0) {
        // Each value is a numerator over a denominator of 1. The cast stores a negative offset in
        // two's complement. This has to be the sixth property, the number added for the picture
        // below.
        properties.push_back(
            MakeBox("clap", Join({U32(shape.clapWidth), U32(1), U32(shape.clapHeight), U32(1),
                                  U32(static_cast<std::uint32_t>(shape.clapOffsetX)), U32(1),
                                  U32(static_cast<std::uint32_t>(shape.clapOffsetY)), U32(1)})));
        pictureProperties.push_back(6);
    }
    Bytes const meta = MakeFullBox(
        "meta", 0, 0,
        Join({PipelineTests::MakeHDLR(), PipelineTests::MakePITM(1),
              MakeFullBox("iinf", 0, 0, Join({U16(3), Infe(1, "hvc1"), Infe(2, "hvc1"), descriptionEntry})),
              PipelineTests::MakeILOC(
                  {{1, 1, 0, {{0, pictureSize}}},
                   {2, 1, 0, {{pictureSize, mapSize}}},
                   {3, 1, 0, {{pictureSize + mapSize, static_cast<std::uint32_t>(description.size())}}}}),
              PipelineTests::MakeIPRP(properties, {{1, pictureProperties}, {2, mapProperties}}),
              PipelineTests::MakeReferences(0, references), MakeBox("idat", idat)}));
    return Join({PipelineTests::MakeFTYP("heic", {"mif1"}), meta});
}

fs::path CorpusImage(std::string const& name) {
    return fs::path(HEIC_CORPUS_DIR) / "images" / name;
}

// The corpus photo's gain map, decoded on its own by the tile decoder, in its stored orientation.
std::optional<GreyPicture> DecodeSourceGainMap(fs::path const& path, std::uint32_t itemID) {
    HEIC::File const file{HEIC::Path(path.string())};
    std::vector<HEIC::TileBuffer> streams = std::move(HEIC::ExtractTiles(file, itemID).streams);
    std::vector<HEIC::TileBuffer> decoded;
    HEIC::HEVCDecoder decoder;
    decoder.Decode(streams, decoded);
    // A picture stored as a grid would give several tiles, which this helper does not join.
    if (decoded.size() != 1) {
        return std::nullopt;
    }
    GreyPicture map;
    map.width = static_cast<int>(decoded[0].first.width);
    map.height = static_cast<int>(decoded[0].first.height);
    // Takes the first width x height bytes as the luma plane, so it needs 8-bit samples and rows
    // without padding.
    map.samples.assign(decoded[0].second.get(), decoded[0].second.get() + map.width * map.height);
    return map;
}

// Three per cent of Apple's total HDR luminance has to take in the HEVC and JPEG loss, the 8-bit
// steps and the scaling.
constexpr double allowedError = 0.03;

} // namespace

TEST(GainMapConversion, CorpusIPhone15ReconstructsApplesHdr) {
    fs::path const input = CorpusImage("iphone15promax-hdr-gainmap.heic");
    if (!fs::exists(input)) {
        GTEST_SKIP() << "corpus missing: " << HEIC_CORPUS_DIR;
    }
    std::optional<GreyPicture> const source = DecodeSourceGainMap(input, 52);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->width, 2016);
    double const headroom = 4.663514; // its XMP's HDRGainMapHeadroom
    // Reads the nearest source pixel. The clamp keeps a position past the edge inside the picture.
    auto const sourceMap = [&](double x, double y) {
        int const sx = std::clamp(static_cast<int>(std::lround(x)), 0, source->width - 1);
        int const sy = std::clamp(static_cast<int>(std::lround(y)), 0, source->height - 1);
        return static_cast<double>(source->At(sx, sy));
    };
    // With EXIF kept the picture keeps its Orientation 6 and is stored unrotated; without, it is turned
    // upright by its irot of 3, and so is the gain map.
    for (bool const keepEXIF : {true, false}) {
        Output output;
        std::optional<UltraHdrFile> const file =
            ReadUltraHdr(output.Convert(input.string(), JpegParams(keepEXIF)));
        ASSERT_TRUE(file) << keepEXIF;
        Layout const layout{keepEXIF ? 0u : 3u, 0, 0, 2016, 1512};
        EXPECT_EQ(file->gainMap.width, keepEXIF ? 2016 : 1512);
        EXPECT_EQ(file->gainMap.height, keepEXIF ? 1512 : 2016);
        EXPECT_EQ(file->primary.width, keepEXIF ? 4032 : 3024);
        // The headroom in stops: log2(4.663514) = 2.22142.
        EXPECT_NE(file->gainMapXmp.find("hdrgm:GainMapMax=\"2.22142\""), std::string::npos);
        double const error = ReconstructionError(*file, headroom, layout, sourceMap);
        EXPECT_LT(error, allowedError) << keepEXIF;
        // The two passes need different names, as a second value under the same name would replace
        // the first.
        RecordProperty(keepEXIF ? "errorKeptOrientation" : "errorRotated", std::to_string(error));
    }
}

TEST(GainMapConversion, FixturesRotatedCroppedAndDownscaledReconstructApplesHdr) {
    struct Case {
        char const* what;
        FixtureShape shape;
        // The expected sizes show the scale: a value d divides each side by 2^(d / 2), so 2 halves
        // the sides, 1 divides them by about 1.41 and 0 leaves them alone.
        float downscale;
        // In map pixels, which are half the picture's numbers: a clean aperture of 64 x 40
        // starting at column 24 and row 12 becomes 32 x 20 at (12, 6).
        Layout layout;
        // The size after crop, rotation and scaling in turn: 32 x 20 becomes 20 x 32, and a
        // downscale of 1 makes that 14.1 x 22.6, rounded to 14 x 23.
        int mapWidth, mapHeight;
    } const cases[] = {
        {"as stored", {}, 0.0f, {0, 0, 0, 48, 32}, 48, 32},
        {"rotated a quarter turn", {.angle = 1}, 0.0f, {1, 0, 0, 48, 32}, 32, 48},
        {"rotated a half turn", {.angle = 2}, 0.0f, {2, 0, 0, 48, 32}, 48, 32},
        // A 64x40 clean aperture 8 pixels right of the centre: picture columns 24..87, rows 12..51.
        {"cropped and rotated three quarters",
         {.angle = 3, .clapWidth = 64, .clapHeight = 40, .clapOffsetX = 8},
         0.0f,
         {3, 12, 6, 32, 20},
         20,
         32},
        {"downscaled", {}, 2.0f, {0, 0, 0, 48, 32}, 24, 16},
        {"cropped, rotated and downscaled",
         {.angle = 1, .clapWidth = 64, .clapHeight = 40, .clapOffsetX = 8},
         1.0f,
         {1, 12, 6, 32, 20},
         14,
         23},
    };
    for (Case const& c : cases) {
        std::optional<Bytes> const content = MakeFixture(c.shape);
        if (!content) {
            GTEST_SKIP() << "libx265 is not available";
        }
        PipelineTests::TemporaryFile const fixture(*content);
        Output output;
        // With keepEXIF off the rotation is applied to the pixels, so it shows in the sizes below.
        std::optional<UltraHdrFile> const file =
            ReadUltraHdr(output.Convert(fixture.Path(), JpegParams(false, c.downscale)));
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(file->gainMap.width, c.mapWidth) << c.what;
        EXPECT_EQ(file->gainMap.height, c.mapHeight) << c.what;
        // Picture and map are rounded separately, hence the tolerance: 64 / 1.41 is about 45,
        // while twice the map's 23 is 46.
        EXPECT_NEAR(file->primary.width, 2.0 * c.mapWidth, 2.0) << c.what;
        EXPECT_NEAR(file->primary.height, 2.0 * c.mapHeight, 2.0) << c.what;
        double const error = ReconstructionError(*file, c.shape.headroom, c.layout, MapSample);
        EXPECT_LT(error, allowedError) << c.what;
        RecordProperty(c.what, std::to_string(error));
    }
}

TEST(GainMapConversion, OutputsWithoutGainMap) {
    std::optional<Bytes> const content = MakeFixture({});
    if (!content) {
        GTEST_SKIP() << "libx265 is not available";
    }
    PipelineTests::TemporaryFile const fixture(*content);
    Params noHdr = JpegParams(true);
    noHdr.keepHDR = false;
    Params png = JpegParams(true);
    png.imageFormat = 1;
    // 48 x 20 is a ratio of 2.4 against the picture's 1.5, so this map cannot lie over the
    // picture.
    std::optional<Bytes> const otherShape = MakeFixture({.mapWidth = 48, .mapHeight = 20});
    // The first fixture has already shown that the encoder works, so a failure here is an error
    // and not a reason to skip.
    ASSERT_TRUE(otherShape);
    PipelineTests::TemporaryFile const otherShapeFixture(*otherShape);
    struct Case {
        char const* what;
        std::string input;
        Params params;
        HEIC::ThumbnailSize size;
    } const cases[] = {
        {"keepHDR off", fixture.Path(), noHdr, {}},
        {"PNG", fixture.Path(), png, {}},
        {"thumbnail", fixture.Path(), JpegParams(true), {1, 96, 96}},
        {"gain map of another aspect ratio", otherShapeFixture.Path(), JpegParams(true), {}},
    };
    for (Case const& c : cases) {
        Output output;
        fs::path const written = output.Convert(c.input, c.params, c.size);
        ASSERT_TRUE(fs::exists(written)) << c.what;
        EXPECT_FALSE(HasMpf(written)) << c.what;
        // The search runs over the whole file, because hdrgm properties could turn up in the
        // primary picture's XMP as well as in a second picture.
        Bytes const bytes = ReadBytes(written.string());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hdrgm"), std::string::npos) << c.what;
    }
}

TEST(GainMapConversion, SamsungAndIsoGainMapsAreCarriedAsTheyStand) {
    for (Kind const kind : {Kind::Samsung, Kind::Iso}) {
        std::optional<Bytes> const content = MakeFixture({.kind = kind});
        if (!content) {
            GTEST_SKIP() << "libx265 is not available";
        }
        PipelineTests::TemporaryFile const fixture(*content);
        Output output;
        std::optional<UltraHdrFile> const file =
            ReadUltraHdr(output.Convert(fixture.Path(), JpegParams(true)));
        ASSERT_TRUE(file) << static_cast<int>(kind);
        // The samples are the source's, not re-encoded.
        double difference = 0;
        for (int y = 0; y < file->gainMap.height; ++y) {
            for (int x = 0; x < file->gainMap.width; ++x) {
                difference += std::fabs(file->gainMap.At(x, y) - MapSample(x, y));
            }
        }
        // A mean difference of 2 leaves room for coding loss only. The log encoding meant for
        // Apple maps would move sample 128 at a headroom of 4 to about 106.5 and fail here.
        EXPECT_LT(difference / (file->gainMap.width * file->gainMap.height), 2.0) << static_cast<int>(kind);
        HEIC::GainMapMetadata const expected = VendorMetadata();
        // The output has the metadata twice, as XMP and in ISO form, whichever of the two the
        // source had. Both are read back and each must be complete by itself.
        std::optional<HEIC::GainMapMetadata> const fromXmp = HEIC::ParseHdrgmXmp(file->gainMapXmp);
        std::optional<HEIC::GainMapMetadata> const fromIso = HEIC::ParseIsoGainMapMetadata(file->gainMapIso);
        ASSERT_TRUE(fromXmp) << static_cast<int>(kind);
        ASSERT_TRUE(fromIso) << static_cast<int>(kind);
        // VendorMetadata fills its three channels alike, so the first one stands for all.
        for (HEIC::GainMapMetadata const& written : {*fromXmp, *fromIso}) {
            EXPECT_NEAR(written.gainMapMin[0], expected.gainMapMin[0], 1e-6);
            EXPECT_NEAR(written.gainMapMax[0], expected.gainMapMax[0], 1e-6);
            EXPECT_NEAR(written.gamma[0], expected.gamma[0], 1e-6);
            EXPECT_NEAR(written.offsetSdr[0], expected.offsetSdr[0], 1e-6);
            EXPECT_NEAR(written.offsetHdr[0], expected.offsetHdr[0], 1e-6);
            EXPECT_NEAR(written.hdrCapacityMin, expected.hdrCapacityMin, 1e-6);
            EXPECT_NEAR(written.hdrCapacityMax, expected.hdrCapacityMax, 1e-6);
        }
    }
}
