// A file of several top-level pictures converts each of them: the primary under the file's usual output
// name, the others as NAME-2, NAME-3, ... in item order, each with its own EXIF and ICC profile.
// Thumbnails, auxiliary images and the tiles of a grid are not pictures of their own.
#include "CodedHEIFBuilder.hpp"
#include "HEIC/Converter.hpp"
#include "HEVCTestStreams.hpp"
#include "TiffBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace PipelineTests;
using Params = HEIC::Converter::ConversionParams;
namespace fs = std::filesystem;

// An Exif item of Apple's layout (offset 6, "Exif", two zeros, TIFF) with a Make and an Orientation.
Bytes ExifItemData(std::string const& make, std::uint16_t orientation) {
    TiffBuilder tiff(false);
    tiff.Header().U16(2);
    tiff.Entry(0x010F, TiffBuilder::Ascii, static_cast<std::uint32_t>(make.size() + 1),
               TiffBuilder::After(8, 2));
    tiff.ShortEntry(0x0112, orientation).U32(0).Text(make).U8(0);
    return Join({U32(6), tiff.bytes});
}

// A colour property carrying an ICC profile; the bytes only need to come back unchanged.
Bytes ProfileProperty(std::string const& profile) {
    return MakeBox("colr", Join({{'p', 'r', 'o', 'f'}, Bytes(profile.begin(), profile.end())}));
}

// What an output JPEG carries: its size, the Make and Orientation of its EXIF block, its ICC profile.
struct Carried {
    int width = 0;
    int height = 0;
    std::string make;
    int orientation = 0;
    std::string profile;

    bool operator==(Carried const&) const = default;
};

void PrintTo(Carried const& carried, std::ostream* out) {
    *out << carried.width << "x" << carried.height << ", Make " << carried.make << ", Orientation "
         << carried.orientation << ", profile \"" << carried.profile << "\"";
}

std::string ProfileOf(HEIC::JpegData const& jpeg) {
    static constexpr char iccTag[] = "ICC_PROFILE";
    std::string profile;
    for (HEIC::JpegSegment const& segment : jpeg.segments) {
        if (segment.marker == 0xFFE2 && segment.length > sizeof iccTag + 2 &&
            std::memcmp(segment.payload, iccTag, sizeof iccTag) == 0) {
            profile.append(reinterpret_cast<char const*>(segment.payload) + sizeof iccTag + 2,
                           segment.length - 2 - sizeof iccTag - 2);
        }
    }
    return profile;
}

Carried CarriedBy(fs::path const& path) {
    Carried carried;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(opened, nullptr) >= 0 && opened->nb_streams > 0) {
            carried.width = opened->streams[0]->codecpar->width;
            carried.height = opened->streams[0]->codecpar->height;
        }
        avformat_close_input(&opened);
    }
    HEIC::JpegPointer const jpeg = HEIC::ReadJpegFile(path.string());
    if (!jpeg) {
        return carried;
    }
    carried.profile = ProfileOf(*jpeg);
    int const exif = HEIC::FindExifSegment(*jpeg);
    if (exif >= 0) {
        HEIC::JpegSegment const& segment = jpeg->segments[static_cast<std::size_t>(exif)];
        HEIC::ExifRecord record;
        HEIC::ResetExifRecord(record);
        if (HEIC::ParseExifBlock(record, segment.payload, segment.length - 2u) == HEIC::ExifParsed) {
            carried.make = record.Make;
            carried.orientation = record.Orientation;
        }
    }
    return carried;
}

class PictureCollectionTests : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("PictureCollectionTests-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(Out());
        converter.SetProgressCallback([this](double increment, std::string const& message) {
            std::lock_guard lock(mutex);
            progress.emplace_back(increment, message);
        });
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Out() const { return folder / "out"; }

    // Codes a synthetic picture of each size; false (and nothing coded) when libx265 cannot.
    static bool CodePictures(std::vector<std::pair<int, int>> const& sizes,
                             std::vector<HEIC::TileBuffer>& coded) {
        for (auto const& [width, height] : sizes) {
            std::optional<HEIC::TileBuffer> picture =
                EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, width, height});
            if (!picture) {
                return false;
            }
            coded.push_back(std::move(*picture));
        }
        return true;
    }

    fs::path Write(std::string const& name, Bytes const& content) const {
        fs::path const path = folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path;
    }

    // Converts the files into Out() as JPEG with EXIF kept; the batch's error text, or "" when none.
    std::string Convert(std::vector<fs::path> const& files) {
        Params params;
        params.imageFormat = static_cast<std::int32_t>(Params::ImageFormat::JPEG);
        params.imageQuality = 90;
        params.keepEXIF = true;
        std::vector<HEIC::Path> paths;
        for (fs::path const& file : files) {
            paths.emplace_back(file.string());
        }
        try {
            converter.Convert(paths, HEIC::Path(Out().string()), params, true);
        } catch (std::runtime_error const& error) {
            return error.what();
        }
        return "";
    }

    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (fs::directory_entry const& entry : fs::directory_iterator(Out())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    double ProgressTotal() const {
        return std::accumulate(progress.begin(), progress.end(), 0.0,
                               [](double sum, auto const& report) { return sum + report.first; });
    }

    fs::path folder;
    HEIC::Converter converter;
    std::mutex mutex;
    std::vector<std::pair<double, std::string>> progress;
};

// A stereo pair with a thumbnail and an alpha plane on the left eye: each eye becomes a JPEG with its own
// Exif item (found through its cdsc link, not by item order) and its own profile.
TEST_F(PictureCollectionTests, EachPictureGetsItsOwnOutputExifAndProfile) {
    std::vector<HEIC::TileBuffer> coded;
    if (!CodePictures({{64, 48}, {48, 32}, {32, 24}, {64, 48}}, coded)) {
        GTEST_SKIP() << "libx265 cannot code the test pictures";
    }
    CodedHEIFBuilder builder;
    std::uint16_t const left = builder.AddCoded(coded[0], {ProfileProperty("left eye profile")});
    std::uint16_t const right = builder.AddCoded(coded[1], {ProfileProperty("right eye profile")});
    std::uint16_t const thumbnail = builder.AddCoded(coded[2]);
    std::uint16_t const alpha =
        builder.AddCoded(coded[3], {MakeAUXC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")});
    builder.Hide(alpha);
    std::uint16_t const rightExif = builder.AddItem("Exif", ExifItemData("RightCam", 6));
    std::uint16_t const leftExif = builder.AddItem("Exif", ExifItemData("LeftCam", 1));
    builder.AddReference("thmb", thumbnail, {left});
    builder.AddReference("auxl", alpha, {left});
    builder.AddReference("cdsc", rightExif, {right});
    builder.AddReference("cdsc", leftExif, {left});
    builder.SetPrimary(left);
    fs::path const source = Write("stereo.heic", builder.Build());

    EXPECT_EQ(Convert({source}), "");
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"stereo-2.jpg", "stereo.jpg"}));
    EXPECT_EQ(CarriedBy(Out() / "stereo.jpg"), (Carried{64, 48, "LeftCam", 1, "left eye profile"}));
    // Its Orientation keeps the picture as stored.
    EXPECT_EQ(CarriedBy(Out() / "stereo-2.jpg"), (Carried{48, 32, "RightCam", 6, "right eye profile"}));
    // The two pictures share the file's progress; the file reports one success, naming the other output.
    EXPECT_DOUBLE_EQ(ProgressTotal(), 100.0);
    EXPECT_EQ(std::count(progress.begin(), progress.end(),
                         std::pair<double, std::string>{50.0, "stereo.heic - Converting HEIC file"}),
              2);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<double, std::string>{
                                   0.0, "stereo.heic - Conversion successful (also stereo-2.jpg)"}));
    EXPECT_EQ(std::count_if(
                  progress.begin(), progress.end(),
                  [](auto const& report) { return report.second.find("successful") != std::string::npos; }),
              1);
}

// Thumbnails, auxiliary images and the tiles of a grid go with their picture: a file of one picture
// gives one output.
TEST_F(PictureCollectionTests, AFileOfOnePictureGivesOneOutput) {
    std::vector<HEIC::TileBuffer> coded;
    if (!CodePictures({{64, 64}, {64, 64}, {32, 16}, {64, 32}}, coded)) {
        GTEST_SKIP() << "libx265 cannot code the test pictures";
    }
    CodedHEIFBuilder builder;
    // A 2 x 1 grid of 64 x 64 tiles making a 120 x 64 picture.
    std::uint16_t const grid = builder.AddDerived("grid", {0, 0, 0, 1, 0, 120, 0, 64}, 120, 64);
    std::uint16_t const tileA = builder.AddCoded(coded[0]);
    std::uint16_t const tileB = builder.AddCoded(coded[1]);
    std::uint16_t const thumbnail = builder.AddCoded(coded[2]);
    std::uint16_t const depth = builder.AddCoded(coded[3], {MakeAUXC("urn:mpeg:hevc:2015:auxid:2")});
    builder.AddReference("dimg", grid, {tileA, tileB});
    builder.AddReference("thmb", thumbnail, {grid});
    builder.AddReference("auxl", depth, {grid});
    builder.SetPrimary(grid);
    fs::path const source = Write("grid.heic", builder.Build());

    EXPECT_EQ(Convert({source}), "");
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"grid.jpg"});
    Carried const picture = CarriedBy(Out() / "grid.jpg");
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 64);
    EXPECT_DOUBLE_EQ(ProgressTotal(), 100.0);
}

// A picture that fails keeps neither the others from being converted nor its failure from being told,
// under its output's name.
TEST_F(PictureCollectionTests, AFailedPictureIsNamedAndTheOthersAreKept) {
    std::vector<HEIC::TileBuffer> coded;
    if (!CodePictures({{64, 48}, {32, 32}}, coded)) {
        GTEST_SKIP() << "libx265 cannot code the test pictures";
    }
    CodedHEIFBuilder builder;
    builder.AddCoded(coded[0]);
    // The second picture has no decoder configuration: nothing of it can be decoded.
    builder.AddDerived("hvc1", Bytes(64, 0xAB), 64, 48);
    builder.AddCoded(coded[1]);
    fs::path const source = Write("burst.heic", builder.Build());

    EXPECT_EQ(Convert({source}), "Failed to convert burst.heic: burst-2.jpg: No HEVC data");
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"burst-3.jpg", "burst.jpg"}));
    EXPECT_EQ(CarriedBy(Out() / "burst-3.jpg").width, 32);
}

// Two files of the same name in one batch, each of two pictures: no output is written twice.
TEST_F(PictureCollectionTests, OtherPicturesTakeNamesNoOtherFileOfTheBatchHas) {
    std::vector<HEIC::TileBuffer> coded;
    if (!CodePictures({{64, 48}, {48, 32}}, coded)) {
        GTEST_SKIP() << "libx265 cannot code the test pictures";
    }
    CodedHEIFBuilder builder;
    builder.AddCoded(coded[0]);
    builder.AddCoded(coded[1]);
    Bytes const content = builder.Build();
    EXPECT_EQ(Convert({Write("a/pair.heic", content), Write("b/pair.heic", content)}), "");
    EXPECT_EQ(OutputNames(),
              (std::vector<std::string>{"pair-1-2.jpg", "pair-1.jpg", "pair-2.jpg", "pair.jpg"}));
}

} // namespace
