// A picture whose orientation is stated only by its EXIF Orientation (no `irot`, no `imir`), as cameras and
// third-party camera apps write it, is shown by viewers turned as EXIF says. Every output must show that
// same picture: a JPEG keeps the stored pixels with the Orientation that turns them, a PNG is stored
// upright with Orientation 1, and a clean aperture crops the stored picture before it is turned.
#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"
#include "NoisyFrames.hpp"
#include "TiffBuilder.hpp"

#include "HEIC/Converter.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace PipelineTests;
using Params = HEIC::Converter::ConversionParams;
namespace fs = std::filesystem;

constexpr int storedWidth = 64, storedHeight = 48;

// Luma that differs along both axes, so that a mirrored or transposed picture never matches; grey chroma,
// so that a full-range BT.601 picture's red, green and blue all equal its luma.
unsigned StoredSample(int plane, int x, int y) {
    return plane == 0 ? static_cast<unsigned>(16 + 3 * x + y) : 128u;
}

struct Rectangle {
    int x, y, width, height;
};

// The clean aperture of the cropped cases: 40 x 32 pixels, its centre 4 pixels left of and 2 below the
// picture's, so that the crop lies at (8, 10).
Rectangle const aperture{8, 10, 40, 32};
Rectangle const whole{0, 0, storedWidth, storedHeight};

Bytes MakeCLAP() {
    return MakeBox("clap", Join({U32(40), U32(1), U32(32), U32(1), U32(static_cast<std::uint32_t>(-4)),
                                 U32(1), U32(2), U32(1)}));
}

// "Exif", two zeros and a big-endian TIFF structure whose IFD0 holds only the Orientation.
Bytes ExifItem(std::uint16_t orientation) {
    TiffBuilder tiff(false);
    tiff.Header().U16(1);
    tiff.ShortEntry(0x0112, orientation).U32(0);
    return Join({U32(6), tiff.bytes});
}

// A luma picture of a size.
struct Luma {
    int width = 0, height = 0;
    std::vector<int> samples;
    int At(int x, int y) const { return samples[static_cast<std::size_t>(y * width + x)]; }
};

// Where displayed pixel (u, v) of a w x h stored picture comes from, for each EXIF Orientation.
std::pair<int, int> StoredPosition(int orientation, int u, int v, int w, int h) {
    switch (orientation) {
    case 2:
        return {w - 1 - u, v};
    case 3:
        return {w - 1 - u, h - 1 - v};
    case 4:
        return {u, h - 1 - v};
    case 5:
        return {v, u};
    case 6:
        return {v, h - 1 - u};
    case 7:
        return {w - 1 - v, h - 1 - u};
    case 8:
        return {w - 1 - v, u};
    default:
        return {u, v};
    }
}

// What a viewer shows of stored pixels with this EXIF Orientation.
Luma Displayed(Luma const& stored, int orientation) {
    bool const turned = orientation >= 5 && orientation <= 8;
    Luma shown{turned ? stored.height : stored.width, turned ? stored.width : stored.height, {}};
    for (int v = 0; v < shown.height; ++v) {
        for (int u = 0; u < shown.width; ++u) {
            auto const [x, y] = StoredPosition(orientation, u, v, stored.width, stored.height);
            shown.samples.push_back(stored.At(x, y));
        }
    }
    return shown;
}

Luma StoredPicture(Rectangle const& crop) {
    Luma picture{crop.width, crop.height, {}};
    for (int y = crop.y; y < crop.y + crop.height; ++y) {
        for (int x = crop.x; x < crop.x + crop.width; ++x) {
            picture.samples.push_back(static_cast<int>(StoredSample(0, x, y)));
        }
    }
    return picture;
}

Bytes ReadFile(fs::path const& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// The luma of a JPEG (its Y plane) or of a PNG of grey pixels (its green samples).
Luma DecodedLuma(Bytes const& bytes, AVCodecID codec) {
    HEIC::FramePointer const frame = NoisyFrames::DecodeBytes(bytes, codec);
    if (!frame) {
        ADD_FAILURE() << "the output does not decode";
        return {};
    }
    bool const rgb = codec == AV_CODEC_ID_PNG;
    Luma luma{frame->width, frame->height, {}};
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t const* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            luma.samples.push_back(rgb ? row[3 * x + 1] : row[x]);
        }
    }
    return luma;
}

// The Orientation of the EXIF block a PNG carries in its eXIf chunk, 0 without one.
int PngOrientation(Bytes const& png) {
    for (std::size_t position = 8; position + 12 <= png.size();) {
        std::uint32_t const length = std::uint32_t{png[position]} << 24 |
                                     std::uint32_t{png[position + 1]} << 16 |
                                     std::uint32_t{png[position + 2]} << 8 | png[position + 3];
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(position) + 4,
                        png.begin() + static_cast<std::ptrdiff_t>(position) + 8) == "eXIf") {
            Bytes const block =
                Join({{'E', 'x', 'i', 'f', 0, 0},
                      Bytes(png.begin() + static_cast<std::ptrdiff_t>(position) + 8,
                            png.begin() + static_cast<std::ptrdiff_t>(position + 8 + length))});
            HEIC::ExifRecord record;
            HEIC::ResetExifRecord(record);
            EXPECT_EQ(HEIC::ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())),
                      HEIC::ExifParsed);
            return record.Orientation;
        }
        position += 12 + length;
    }
    return 0;
}

enum class Output { JpegWithExif, JpegWithoutExif, Png };

struct OrientationCase {
    int orientation;
    bool cropped;
    Output output;
};

std::string CaseName(testing::TestParamInfo<OrientationCase> const& info) {
    char const* const outputs[] = {"JpegWithExif", "JpegWithoutExif", "Png"};
    return "Orientation" + std::to_string(info.param.orientation) +
           (info.param.cropped ? "Cropped" : "Whole") + outputs[static_cast<int>(info.param.output)];
}

std::vector<OrientationCase> AllCases() {
    std::vector<OrientationCase> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool const cropped : {false, true}) {
            for (Output const output : {Output::JpegWithExif, Output::JpegWithoutExif, Output::Png}) {
                cases.push_back({orientation, cropped, output});
            }
        }
    }
    return cases;
}

class ExifOnlyOrientation : public testing::TestWithParam<OrientationCase> {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        picture = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, storedWidth, storedHeight, AVCOL_RANGE_JPEG,
                                          AVCOL_SPC_SMPTE170M, StoredSample});
        if (!picture) {
            GTEST_SKIP() << "libx265 cannot encode the test picture";
        }
        folder =
            fs::temp_directory_path() / ("OrientationOutputTests-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder / "out");
    }
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    // The output file of the picture with an Exif item of this orientation (and the clean aperture).
    fs::path Convert(OrientationCase const& c) {
        CodedHEIFBuilder builder;
        std::uint16_t const item =
            builder.AddCoded(*picture, c.cropped ? std::vector<Bytes>{MakeCLAP()} : std::vector<Bytes>{});
        builder.AddReference(
            "cdsc", builder.AddItem("Exif", ExifItem(static_cast<std::uint16_t>(c.orientation))), {item});
        fs::path const input = folder / "picture.heic";
        Bytes const content = builder.Build();
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<char const*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        Params params;
        bool const png = c.output == Output::Png;
        params.imageFormat =
            static_cast<std::int32_t>(png ? Params::ImageFormat::PNG : Params::ImageFormat::JPEG);
        params.imageQuality = 95;
        params.keepEXIF = c.output != Output::JpegWithoutExif;
        HEIC::Converter converter;
        converter.Convert({HEIC::Path(input.string())}, HEIC::Path((folder / "out").string()), params, true);
        return folder / "out" / (png ? "picture.png" : "picture.jpg");
    }

    std::optional<HEIC::TileBuffer> picture;
    fs::path folder;
};

TEST_P(ExifOnlyOrientation, OutputShowsTheSamePictureAsTheSource) {
    OrientationCase const c = GetParam();
    Bytes const written = ReadFile(Convert(c));
    ASSERT_FALSE(written.empty());
    int stated = 0;
    Luma stored;
    if (c.output == Output::Png) {
        stated = PngOrientation(written);
        stored = DecodedLuma(written, AV_CODEC_ID_PNG);
        // PNG viewers do not all read orientation: the pixels are upright and say so.
        EXPECT_EQ(stated, 1);
    } else {
        HEIC::JpegPointer const jpeg = HEIC::ParseJpeg(written.data(), written.size());
        ASSERT_TRUE(jpeg);
        stated = HEIC::GetJpegOrientation(*jpeg);
        stored = DecodedLuma(written, AV_CODEC_ID_MJPEG);
        // With the EXIF kept, the stored pixels stay as they are and the Orientation turns them; without
        // it (-1: no EXIF segment) they are upright.
        EXPECT_EQ(stated, c.output == Output::JpegWithExif ? c.orientation : -1);
    }
    Luma const shown = Displayed(stored, stated);
    Luma const expected = Displayed(StoredPicture(c.cropped ? aperture : whole), c.orientation);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    double error = 0;
    int worst = 0;
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        int const difference = std::abs(shown.samples[i] - expected.samples[i]);
        error += difference;
        worst = std::max(worst, difference);
    }
    // A turned or mirrored picture is off by tens of levels; JPEG's loss on this gradient is a level or two.
    EXPECT_LT(error / static_cast<double>(expected.samples.size()), 1.5);
    EXPECT_LE(worst, 8);
}

INSTANTIATE_TEST_SUITE_P(OrientationTable, ExifOnlyOrientation, testing::ValuesIn(AllCases()), CaseName);

} // namespace
