// Whatever layout a writer gives its Exif item, and whichever item of the file it is linked to, the output
// carries that item's EXIF as one well-formed block: one APP1 "Exif" segment in JPEG, one eXIf chunk in PNG.
#include "CodedHEIFBuilder.hpp"
#include "HEIC/Converter.hpp"
#include "HEVCTestStreams.hpp"
#include "TiffBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace PipelineTests;
using Params = HEIC::Converter::ConversionParams;
namespace fs = std::filesystem;

// "Exif", two zeros and a big-endian TIFF structure with a Make and Orientation 6.
Bytes ExifBlock(std::string const& make) {
    TiffBuilder tiff(false);
    tiff.Header().U16(2);
    // The count includes the closing zero, so "Phone" counts 6. TIFF stores values of up to four
    // bytes inside the entry itself, so a make needs at least four characters for this offset to
    // be right.
    tiff.Entry(0x010F, TiffBuilder::Ascii, static_cast<std::uint32_t>(make.size() + 1),
               TiffBuilder::After(8, 2));
    // The zero offset says no further directory follows. The text must come straight after it,
    // where the Make entry points.
    tiff.ShortEntry(0x0112, 6).U32(0).Text(make).U8(0);
    return tiff.bytes;
}

// Objects of one file are initialised in order, and the layouts below are built from these two, so
// both must stay above them.
Bytes const block = ExifBlock("Phone");
// The same structure without the six bytes of "Exif" and two zeros, starting at the TIFF header.
Bytes const tiff(block.begin() + 6, block.end());

struct LayoutCase {
    char const* name;
    Bytes item;
};

// The leading number says how many bytes after it to skip to reach the TIFF header. It is 6 for
// "Exif" and two zeros, 10 when a marker and a length of two bytes each come before those, and 0
// for bare TIFF. The APP1 length counts its own two bytes, hence the size plus 2.
LayoutCase const layouts[] = {
    {"AppleOffset6", Join({U32(6), block})},
    {"WrappedInAnApp1Header",
     Join({U32(10), {0xFF, 0xE1}, U16(static_cast<std::uint32_t>(block.size() + 2)), block})},
    {"BareTiffAtOffset0", Join({U32(0), tiff})},
};

// The count shows duplicates, while the bytes are those of the last block found. They begin with
// "Exif" and two zeros for both output formats, so the two can be checked alike.
struct Written {
    int exifSegments = 0;
    Bytes exif;
};

Bytes Read(fs::path const& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// The EXIF blocks a JPEG output carries, as APP1 payloads.
Written ExifOfJpeg(fs::path const& path) {
    Written written;
    HEIC::JpegPointer const jpeg = HEIC::ReadJpegFile(path.string());
    // An unreadable JPEG gives an empty list, so the count stays 0 and the test fails on it.
    for (HEIC::JpegSegment const& segment : jpeg ? jpeg->segments : std::vector<HEIC::JpegSegment>{}) {
        // XMP uses the same APP1 marker, so the first four letters decide. The length includes its
        // own two bytes: 6 leaves the four payload bytes that the comparison reads.
        if (segment.marker == 0xFFE1 && segment.length >= 6 &&
            std::equal(block.begin(), block.begin() + 4, segment.payload)) {
            ++written.exifSegments;
            written.exif = Bytes(segment.payload, segment.payload + segment.length - 2);
        }
    }
    return written;
}

// The eXIf chunks of a PNG output, each as an APP1 payload.
Written ExifOfPng(fs::path const& path) {
    Written written;
    Bytes const png = Read(path);
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum. A first chunk with 13 bytes of data therefore puts the next one at 8 + 12 + 13 =
    // 33.
    for (std::size_t position = 8; position + 12 <= png.size();) {
        // The top byte is widened to unsigned first, as shifting it by 24 in a signed int could
        // overflow.
        std::uint32_t const length = std::uint32_t(png[position]) << 24 | png[position + 1] << 16 |
                                     png[position + 2] << 8 | png[position + 3];
        if (std::string(png.begin() + position + 4, png.begin() + position + 8) == "eXIf") {
            ++written.exifSegments;
            // An eXIf chunk starts directly at the TIFF header, so the six-byte prefix is put back
            // to give the form that the parser and the JPEG path use.
            written.exif = Join({Bytes(block.begin(), block.begin() + 6),
                                 Bytes(png.begin() + position + 8, png.begin() + position + 8 + length)});
        }
        position += 12 + length;
    }
    return written;
}

HEIC::ExifRecord Parsed(Bytes const& exif) {
    HEIC::ExifRecord record;
    HEIC::ResetExifRecord(record);
    // A function that returns a value cannot use the ASSERT macros, so a failed parse is recorded
    // and the record is returned anyway.
    EXPECT_EQ(HEIC::ParseExifBlock(record, exif.data(), static_cast<std::uint32_t>(exif.size())),
              HEIC::ExifParsed);
    return record;
}

class ExifLayoutTest : public testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        // The process number keeps test programs running at once apart. Tests within one process
        // share the name, so leftovers are removed before the folder is made.
        folder = fs::temp_directory_path() / ("ExifLayoutTests-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the whole converter with EXIF kept and returns the path where the output is expected,
    // without checking that it exists.
    fs::path Convert(Bytes const& content, Params::ImageFormat format) {
        fs::path const input = folder / "picture.heic";
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<char const*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        Params params;
        params.imageFormat = static_cast<std::int32_t>(format);
        params.imageQuality = 90;
        params.keepEXIF = true;
        HEIC::Converter converter;
        converter.Convert({HEIC::Path(input.string())}, HEIC::Path((folder / "out").string()), params, true);
        return folder / "out" / (format == Params::ImageFormat::JPEG ? "picture.jpg" : "picture.png");
    }

    // One coded picture described by an Exif item of these bytes; nothing when libx265 cannot code it.
    static std::optional<Bytes> PictureWithExifItem(Bytes const& item) {
        std::optional<HEIC::TileBuffer> const coded = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 64, 48});
        if (!coded) {
            return std::nullopt;
        }
        CodedHEIFBuilder builder;
        std::uint16_t const picture = builder.AddCoded(*coded);
        // A "cdsc" reference runs from the describing item to the described one, so the Exif item
        // is its source.
        builder.AddReference("cdsc", builder.AddItem("Exif", item), {picture});
        return builder.Build();
    }

    fs::path folder;
};

TEST_P(ExifLayoutTest, JpegGetsOneWellFormedExifSegment) {
    std::optional<Bytes> const file = PictureWithExifItem(GetParam().item);
    if (!file) {
        GTEST_SKIP() << "libx265 cannot code the test picture";
    }
    Written const written = ExifOfJpeg(Convert(*file, Params::ImageFormat::JPEG));
    EXPECT_EQ(written.exifSegments, 1);
    // Equality byte for byte also covers Orientation 6, which stays as written in a JPEG.
    EXPECT_EQ(written.exif, block);
    EXPECT_EQ(Parsed(written.exif).Make, "Phone");
}

// PNG pixels are upright, so the same block comes with Orientation 1.
TEST_P(ExifLayoutTest, PngGetsOneExifChunkStatingUpright) {
    std::optional<Bytes> const file = PictureWithExifItem(GetParam().item);
    if (!file) {
        GTEST_SKIP() << "libx265 cannot code the test picture";
    }
    Written const written = ExifOfPng(Convert(*file, Params::ImageFormat::PNG));
    EXPECT_EQ(written.exifSegments, 1);
    // The Orientation differs from the source's here, so the fields are compared instead of the
    // bytes.
    HEIC::ExifRecord const record = Parsed(written.exif);
    EXPECT_EQ(record.Make, "Phone");
    EXPECT_EQ(record.Orientation, 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExifLayoutTest, testing::ValuesIn(layouts),
                         [](auto const& info) { return std::string(info.param.name); });

// A grid's Exif item may be linked to one of its tiles; an earlier Exif item of another picture of the
// file does not win over it, nor the last one.
TEST_F(ExifLayoutTest, AGridTakesTheExifLinkedToItsTile) {
    std::optional<HEIC::TileBuffer> const tile = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 64, 64});
    std::optional<HEIC::TileBuffer> const other = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 32, 32});
    if (!tile || !other) {
        GTEST_SKIP() << "libx265 cannot code the test pictures";
    }
    CodedHEIFBuilder builder;
    // The payload is version 0, flags 0, rows less one, columns less one, then width and height in
    // two bytes each. That makes one row of two tiles, whose 128 columns are cropped to 120.
    std::uint16_t const grid = builder.AddDerived("grid", {0, 0, 0, 1, 0, 120, 0, 64}, 120, 64);
    std::uint16_t const left = builder.AddCoded(*tile);
    std::uint16_t const right = builder.AddCoded(*tile);
    std::uint16_t const thumbnail = builder.AddCoded(*other);
    // The order of the references is the order of the tiles in the grid.
    builder.AddReference("dimg", grid, {left, right});
    builder.AddReference("thmb", thumbnail, {grid});
    builder.AddReference("cdsc", builder.AddItem("Exif", Join({U32(6), ExifBlock("Thumbnail")})),
                         {thumbnail});
    // Each block has its own Make, so the output tells which item was taken. This one lies between
    // the two of the thumbnail, so neither the first nor the last Exif item is right.
    builder.AddReference("cdsc", builder.AddItem("Exif", Join({U32(6), ExifBlock("Grid")})), {right});
    builder.AddReference("cdsc", builder.AddItem("Exif", Join({U32(6), ExifBlock("Unrelated")})),
                         {thumbnail});
    builder.SetPrimary(grid);
    Written const written = ExifOfJpeg(Convert(builder.Build(), Params::ImageFormat::JPEG));
    EXPECT_EQ(written.exifSegments, 1);
    EXPECT_EQ(Parsed(written.exif).Make, "Grid");
}

} // namespace
