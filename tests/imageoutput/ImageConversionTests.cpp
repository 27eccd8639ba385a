/*
 * Converts real corpus pictures and judges the results with outside tools: FFmpeg decodes the
 * outputs, libheif's programs give reference pixels and exiftool reads the metadata. The fixture
 * gives each test a temporary folder, whose "out" subfolder takes the outputs alone, and records
 * the progress reported. Its Convert sends a corpus file through the image step and returns the
 * output's path, which ReadImage or ExifTags then examines. A missing corpus or tool skips what
 * depends on it instead of failing.
 */
#include "HEIC/File.hpp"
#include "common/FileTimes.hpp"
#include "driver/ConverterIMPL.hpp"
#include "exif/JpegData.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/ImageConversion.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

fs::path CorpusImage(std::string const& name) {
    return fs::path(HEIC_CORPUS_DIR) / "images" / name;
}

bool HasTool(char const* tool) {
    // The shell's "command -v" exits with zero when it finds the program; what it prints is thrown
    // away.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command and returns what it printed; the arguments are paths of this test, quoted.
std::string Output(std::string const& command) {
    // A command that cannot be started or prints nothing gives an empty string. Its exit status is
    // not looked at, so callers judge by the text alone.
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    // A line longer than the buffer arrives in pieces, which appending joins again.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    return output;
}

// Single quotes make the shell take spaces and special characters literally. The path itself must
// not contain a single quote.
std::string Quoted(fs::path const& path) {
    return "'" + path.string() + "'";
}

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> Bytes(fs::path const& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

// Whole seconds of the modification time, or -1 when the file cannot be examined.
std::int64_t ModificationSeconds(fs::path const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

// An image file decoded by FFmpeg into 8-bit RGB, and its alpha when the file has alpha.
struct RGBImage {
    // A width of 0 marks a file that could not be decoded.
    int width = 0;
    int height = 0;
    // Three bytes a pixel, row after row without padding.
    std::vector<std::uint8_t> pixels;
    // One byte a pixel, in the same order; empty when the format has no alpha.
    std::vector<std::uint8_t> alpha;
};

bool HasAlpha(AVPixelFormat format) {
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(format);
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The picture laid over white, as a viewer shows a JPEG made of it.
RGBImage OverWhite(RGBImage image) {
    // Running over the alpha values leaves a picture without alpha as it is.
    for (std::size_t i = 0; i < image.alpha.size(); ++i) {
        for (std::size_t channel = 3 * i; channel < 3 * i + 3; ++channel) {
            // Adding 127 before dividing rounds to the nearest level. With colour 100 and alpha
            // 128 the sum is 12800 + 32385 = 45185, and (45185 + 127) / 255 gives 177.
            image.pixels[channel] = static_cast<std::uint8_t>(
                (image.pixels[channel] * image.alpha[i] + 255 * (255 - image.alpha[i]) + 127) / 255);
        }
    }
    // Clearing the alpha marks the result as opaque.
    image.alpha.clear();
    return image;
}

RGBImage ReadImage(fs::path const& path) {
    RGBImage image;
    // FFmpeg frees the context itself when opening fails, so the owning pointer takes it over
    // after success.
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return image;
    }
    HEIC::InputContextPointer input(opened);
    AVCodec const* decoder = nullptr;
    int const stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0) {
        return image;
    }
    HEIC::CodecContextPointer context(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(context.get(), input->streams[stream]->codecpar);
    HEIC::PacketPointer packet(av_packet_alloc());
    HEIC::FramePointer frame(av_frame_alloc());
    // The steps run in order and stop at the first failure. A single packet is read, as these
    // outputs hold one still picture.
    if (avcodec_open2(context.get(), decoder, nullptr) < 0 || av_read_frame(input.get(), packet.get()) < 0 ||
        avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        return image;
    }
    // swscale may write past the end of a row, so it writes into a padded frame and the rows are copied.
    bool const alpha = HasAlpha(static_cast<AVPixelFormat>(frame->format));
    HEIC::FramePointer rgb(av_frame_alloc());
    rgb->format = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    rgb->width = frame->width;
    rgb->height = frame->height;
    // Both sizes are the same, so the scaler changes the pixel format and resizes nothing.
    HEIC::ScalerPointer scaler(sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
        static_cast<AVPixelFormat>(rgb->format), SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler || av_frame_get_buffer(rgb.get(), 0) < 0 ||
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize) <=
            0) {
        return image;
    }
    // The size is filled in after everything has succeeded, so each earlier return leaves it at 0.
    image.width = frame->width;
    image.height = frame->height;
    int const channels = alpha ? 4 : 3;
    for (int y = 0; y < image.height; ++y) {
        // The frame's rows may be padded; stepping by its line size keeps the padding out of the
        // copied pixels.
        std::uint8_t const* pixel = rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0];
        for (int x = 0; x < image.width; ++x, pixel += channels) {
            image.pixels.insert(image.pixels.end(), pixel, pixel + 3);
            if (alpha) {
                image.alpha.push_back(pixel[3]);
            }
        }
    }
    return image;
}

// Peak signal-to-noise ratio in decibels over 8-bit samples. Both lists must have the same length
// and not be empty, so callers check the sizes first. An error of 4 in each sample gives a mean
// square of 16 and about 36.1 dB, which passes a limit of 35; an error of 5 gives about 34.2 and
// does not.
double PSNR(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double const difference = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squares += difference * difference;
    }
    double const mean = squares / static_cast<double>(a.size());
    // Equal lists would divide by zero, so they get a fixed value above the limits used here.
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

// The index of the primary image among the top-level images that heif-info lists, which is the number
// heif-convert gives its file when it writes several.
std::optional<int> PrimaryImageNumber(fs::path const& file, int& count) {
    // The count also goes back to the caller, because the tool adds numbers to its file names when
    // there is more than one image.
    std::istringstream lines(Output("heif-info " + Quoted(file) + " 2>/dev/null"));
    std::optional<int> primary;
    count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("image:")) {
            // Counting before the check makes the first image number 1.
            ++count;
            if (line.find("primary") != std::string::npos) {
                primary = count;
            }
        }
    }
    return primary;
}

// libheif's decode of the primary image, as an independent reference.
std::optional<RGBImage> ReferenceDecode(fs::path const& file, fs::path const& folder) {
    // The reference goes beside the output folder, not into it, so it never shows up in the list
    // of outputs.
    fs::path const reference = folder / "reference.png";
    // A nonzero exit means that libheif could not decode the file; the empty result lets the
    // caller skip the comparison.
    if (std::system(("heif-convert --quiet " + Quoted(file) + " " + Quoted(reference) + " >/dev/null 2>&1")
                        .c_str()) != 0) {
        return std::nullopt;
    }
    int count = 0;
    std::optional<int> const primary = PrimaryImageNumber(file, count);
    if (!primary) {
        return std::nullopt;
    }
    // With one image the tool writes the name it was given. With several, a primary image listed
    // third is in "reference-3.png".
    return ReadImage(count == 1 ? reference : folder / ("reference-" + std::to_string(*primary) + ".png"));
}

class ImageConversion : public testing::Test {
protected:
    void SetUp() override {
        // One known file stands for the whole corpus. The skip comes before a folder is named,
        // which is what TearDown checks for.
        if (!fs::exists(CorpusImage("iphone8plus-portrait-arrow.heic"))) {
            GTEST_SKIP() << "corpus missing: " << HEIC_CORPUS_DIR;
        }
        av_log_set_level(AV_LOG_QUIET);
        folder =
            fs::temp_directory_path() / ("ImageConversionTests-" + std::to_string(std::random_device{}()));
        output = folder / "out";
        fs::create_directories(output);
        // The converter and the list are members of the same fixture, so the captured pointer
        // stays valid as long as the callback.
        converter.progressCallback = [this](double increment, std::string const& message) {
            progress.emplace_back(increment, message);
        };
    }
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    // Fields not set here keep their defaults.
    static Converter::ConversionParams Params(ImageFormat format, std::uint32_t quality, bool keepEXIF) {
        Converter::ConversionParams params;
        params.imageFormat = static_cast<std::int32_t>(format);
        params.imageQuality = quality;
        params.keepEXIF = keepEXIF;
        return params;
    }

    // Names the output after the source's stem, so converting a file again with the same extension
    // reuses the same path. A failed conversion's exception passes through to the test.
    fs::path Convert(std::string const& name, Converter::ConversionParams const& params,
                     std::string const& extension, HEIC::ThumbnailSize size = {}) {
        fs::path const target = output / (fs::path(name).stem().string() + extension);
        HEIC::Path const written = HEIC::ConvertImage(
            converter, HEIC::Path(CorpusImage(name).string()), HEIC::Path(target.string()),
            [](HEIC::File const& file) { return file.GetPrimaryItemID(); }, params, size);
        // The image step returns the path it wrote, which must be the one asked for.
        EXPECT_EQ(written.GetPath(), target.string());
        return target;
    }

    // Directory order is unspecified, so the tests compare this list when they expect one file or
    // none.
    std::vector<fs::path> OutputFiles() const {
        std::vector<fs::path> files;
        for (fs::directory_entry const& entry : fs::directory_iterator(output)) {
            files.push_back(entry.path());
        }
        return files;
    }

    // Progress comes as increments, so the total is their sum.
    double ProgressTotal() const {
        double total = 0;
        for (auto const& [increment, message] : progress) {
            total += increment;
        }
        return total;
    }

    fs::path folder;
    fs::path output;
    Converter::IMPL converter;
    std::vector<std::pair<double, std::string>> progress;
};

struct CorpusCase {
    char const* file;
    ImageFormat format;
};

// Makes failures name the file and the format instead of printing raw bytes.
void PrintTo(CorpusCase const& c, std::ostream* out) {
    *out << c.file << (c.format == ImageFormat::JPEG ? " to JPEG" : " to PNG");
}

// Adds a parameter to the plain fixture, so that the tests with and without parameters share its
// helpers.
class ConvertsCorpusImage : public ImageConversion, public testing::WithParamInterface<CorpusCase> {};

// Every real image becomes a picture of the right size whose pixels match libheif's decode: within 35 dB for
// PNG, 32 dB for JPEG at quality 90. A PNG has alpha exactly when libheif's has, matching it within 35 dB;
// a JPEG of a picture with alpha matches libheif's laid over white. The output has the source's
// modification time.
TEST_P(ConvertsCorpusImage, MatchingAnIndependentDecode) {
    CorpusCase const c = GetParam();
    bool const jpeg = c.format == ImageFormat::JPEG;
    fs::path const target = Convert(c.file, Params(c.format, jpeg ? 90 : 100, false), jpeg ? ".jpg" : ".png");
    // An exact list also catches a temporary file left beside the output.
    ASSERT_EQ(OutputFiles(), std::vector<fs::path>{target}) << "only the finished output is left";
    EXPECT_EQ(progress.front().second, std::string(c.file) + " - Converting HEIC file");
    EXPECT_EQ(progress.back().second, std::string(c.file) + " - Conversion successful");
    // The increments are floating-point numbers, so their sum is compared with a small allowance
    // for rounding.
    EXPECT_DOUBLE_EQ(ProgressTotal(), 100.0);
    EXPECT_EQ(ModificationSeconds(target), ModificationSeconds(CorpusImage(c.file)));
    RGBImage const converted = ReadImage(target);
    ASSERT_GT(converted.width, 0) << "output does not decode";

    // The checks above need no outside tool and have already run, so what is skipped here is the
    // pixel comparison.
    if (!HasTool("heif-convert")) {
        GTEST_SKIP() << "heif-convert (libheif-examples) is not installed: pixels not compared";
    }
    std::optional<RGBImage> const reference = ReferenceDecode(CorpusImage(c.file), folder);
    if (!reference) {
        GTEST_SKIP() << "libheif cannot decode " << c.file << ": pixels not compared";
    }
    // The PSNR walks both lists by one index, so unequal sizes have to end the test before it.
    ASSERT_EQ(converted.width, reference->width);
    ASSERT_EQ(converted.height, reference->height);
    EXPECT_TRUE(converted.alpha.empty() || !jpeg);
    if (jpeg) {
        // The source's alpha cannot survive in a JPEG, so the reference is laid over white before
        // comparing. One without alpha passes through unchanged.
        EXPECT_GE(PSNR(converted.pixels, OverWhite(*reference).pixels), 32.0);
        return;
    }
    EXPECT_GE(PSNR(converted.pixels, reference->pixels), 35.0);
    // Once this holds, both pictures have alpha or neither has, so the comparison below gets two
    // lists of the same length.
    ASSERT_EQ(converted.alpha.empty(), reference->alpha.empty()) << "RGBA exactly when the source has alpha";
    if (!reference->alpha.empty()) {
        EXPECT_GE(PSNR(converted.alpha, reference->alpha), 35.0);
    }
}

// Each of these is converted to both formats; a file added here needs no other change.
char const* const HeicCorpus[] = {
    "alpha-512x512.heic",        "exif-xmp-iptc-64x64.heic",    "iphone8plus-portrait-arrow.heic",
    "nokia-alpha-1440x960.heic", "nokia-autumn-1440x960.heic",  "nokia-candle-sequence.heic",
    "nokia-grid-960x640.heic",   "nokia-overlay-1000x680.heic", "pug-64x64-thumbnails.heic",
    "rainbow-451x461.heic",      "sony-a7siii-10bit-422.hif",   "mono-32x32-xmp.heif",
    "rgb8-29x100-padded.heif",   "immich-8bit-sRGB.avif"};

// The 14 files in two formats make 28 cases.
std::vector<CorpusCase> AllCases() {
    std::vector<CorpusCase> cases;
    for (char const* file : HeicCorpus) {
        cases.push_back({file, ImageFormat::JPEG});
        cases.push_back({file, ImageFormat::PNG});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConvertsCorpusImage, testing::ValuesIn(AllCases()),
                         [](testing::TestParamInfo<CorpusCase> const& info) {
                             // Test names may hold letters, digits and underscores, so other
                             // characters are replaced: "alpha-512x512.heic" to JPEG becomes
                             // "alpha_512x512_heic_JPEG". The format at the end keeps a file's two
                             // cases apart, as names must be unique.
                             std::string name =
                                 std::regex_replace(info.param.file, std::regex("[^A-Za-z0-9]"), "_");
                             return name + (info.param.format == ImageFormat::JPEG ? "_JPEG" : "_PNG");
                         });

// A suite of its own for files whose conversion must throw, on the same fixture and case type.
class RefusesImage : public ImageConversion, public testing::WithParamInterface<CorpusCase> {};

// Damaged files fail with a message and leave nothing in the destination.
TEST_P(RefusesImage, LeavingNoOutput) {
    CorpusCase const c = GetParam();
    try {
        Convert(c.file, Params(c.format, 90, true), c.format == ImageFormat::JPEG ? ".jpg" : ".png");
        // Reached when nothing was thrown. An exception of a type not caught below also fails the
        // test.
        ADD_FAILURE() << c.file << " converted";
    } catch (std::runtime_error const& error) {
        EXPECT_STRNE(error.what(), "");
    }
    // Checked after the exception, so a partly written output counts as a failure.
    EXPECT_TRUE(OutputFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, RefusesImage,
                         testing::Values(CorpusCase{"corrupted.heic", ImageFormat::JPEG},
                                         CorpusCase{"truncated.heic", ImageFormat::PNG},
                                         CorpusCase{"empty.heic", ImageFormat::JPEG}),
                         [](testing::TestParamInfo<CorpusCase> const& info) {
                             std::string name =
                                 std::regex_replace(info.param.file, std::regex("[^A-Za-z0-9]"), "_");
                             return name + (info.param.format == ImageFormat::JPEG ? "_JPEG" : "_PNG");
                         });

// Tag values exiftool reads from a file, by tag name (-n: numbers as stored; with -G1 among the tags, by
// group and name).
std::map<std::string, std::string> ExifTags(
    fs::path const& file,
    std::string const& names = "-Make -Model -Orientation -ImageWidth -ImageHeight -ProfileDescription") {
    // With -args exiftool prints one "-Name=value" a line: "-Orientation=6" is stored as "6" under
    // "Orientation". A failed run leaves the map empty.
    std::map<std::string, std::string> tags;
    std::istringstream lines(Output("exiftool -args -n " + names + " " + Quoted(file) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        // The first equals sign ends the name, so a value may contain more of them.
        std::size_t const equals = line.find('=');
        if (line.starts_with("-") && equals != std::string::npos) {
            tags[line.substr(1, equals - 1)] = line.substr(equals + 1);
        }
    }
    return tags;
}

// With EXIF kept the phone's picture stays as stored and its Orientation tells viewers to turn it.
TEST_F(ImageConversion, IPhoneJpegWithExifKeepsOrientationUnrotated) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    std::map<std::string, std::string> tags =
        ExifTags(Convert("iphone8plus-portrait-arrow.heic", Params(ImageFormat::JPEG, 90, true), ".jpg"));
    // Looking up a missing tag gives an empty string, so its absence shows as an unequal value.
    EXPECT_EQ(tags["Make"], "Apple");
    EXPECT_EQ(tags["Model"], "iPhone 8 Plus");
    EXPECT_EQ(tags["Orientation"], "6");
    // The size is that of the stored picture, wider than high; a viewer turns it by the
    // Orientation.
    EXPECT_EQ(tags["ImageWidth"], "4032");
    EXPECT_EQ(tags["ImageHeight"], "3024");
    EXPECT_EQ(tags["ProfileDescription"], "Display P3");
}

// Without EXIF the pixels are turned upright; the colour profile is carried all the same.
TEST_F(ImageConversion, IPhoneJpegWithoutExifIsRotatedAndKeepsItsProfile) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    std::map<std::string, std::string> tags =
        ExifTags(Convert("iphone8plus-portrait-arrow.heic", Params(ImageFormat::JPEG, 90, false), ".jpg"));
    // Absence is tested with count, since the square brackets would add the tag to the map.
    EXPECT_EQ(tags.count("Make"), 0u);
    EXPECT_EQ(tags.count("Orientation"), 0u);
    // Width and height have changed places compared with the JPEG that keeps its EXIF, which shows
    // that the pixels themselves were turned.
    EXPECT_EQ(tags["ImageWidth"], "3024");
    EXPECT_EQ(tags["ImageHeight"], "4032");
    EXPECT_EQ(tags["ProfileDescription"], "Display P3");
}

// Camera and phone files keep their EXIF block when asked to.
TEST_F(ImageConversion, JpegKeepsTheExifBlockOfEveryCamera) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    struct Camera {
        char const* file;
        char const* make;
        char const* model;
    };
    // The files are told apart by the name in the failure message, as two of them share the same
    // make and model.
    for (Camera const& camera : {Camera{"iphone8plus-portrait-arrow.heic", "Apple", "iPhone 8 Plus"},
                                 Camera{"sony-a7siii-10bit-422.hif", "SONY", "ILCE-7SM3"},
                                 Camera{"exif-xmp-iptc-64x64.heic", "SONY", "ILCE-7SM3"}}) {
        std::map<std::string, std::string> tags =
            ExifTags(Convert(camera.file, Params(ImageFormat::JPEG, 90, true), ".jpg"));
        EXPECT_EQ(tags["Make"], camera.make) << camera.file;
        EXPECT_EQ(tags["Model"], camera.model) << camera.file;
    }
}

// PNG pixels are always upright, so the kept EXIF block and the XMP packet say Orientation 1; the colour
// profile goes along as iCCP.
TEST_F(ImageConversion, IPhonePngIsUprightAndKeepsExifAndProfile) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    // Group names are asked for so that the size comes from the PNG header and the Orientation
    // from the EXIF block, not from another place that states the same tag.
    std::map<std::string, std::string> tags = ExifTags(
        Convert("iphone8plus-portrait-arrow.heic", Params(ImageFormat::PNG, 90, true), ".png"),
        "-G1 -IFD0:Make -IFD0:Orientation -GPS:all -PNG:ImageWidth -PNG:ImageHeight -ProfileDescription");
    EXPECT_EQ(tags["IFD0:Make"], "Apple");
    EXPECT_EQ(tags["IFD0:Orientation"], "1");
    EXPECT_EQ(tags["PNG:ImageWidth"], "3024");
    EXPECT_EQ(tags["PNG:ImageHeight"], "4032");
    EXPECT_EQ(tags["ICC_Profile:ProfileDescription"], "Display P3");
}

// The picture's XMP item goes along with its EXIF, into JPEG as the XMP APP1 and into PNG as iTXt.
TEST_F(ImageConversion, XmpGoesAlongWithExif) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    // The format and its extension travel as a pair, since the output's name has a say in what is
    // written.
    for (auto const& [format, extension] :
         {std::pair{ImageFormat::JPEG, ".jpg"}, std::pair{ImageFormat::PNG, ".png"}}) {
        std::string const names = "-G1 -IFD0:Make -XMP-x:XMPToolkit -XMP-exif:all";
        std::map<std::string, std::string> kept =
            ExifTags(Convert("exif-xmp-iptc-64x64.heic", Params(format, 90, true), extension), names);
        EXPECT_EQ(kept["IFD0:Make"], "SONY") << extension;
        EXPECT_TRUE(kept["XMP-x:XMPToolkit"].starts_with("Adobe XMP Core")) << extension;
        // This conversion writes to the same path as the one above, whose tags have already been
        // read into the map.
        std::map<std::string, std::string> dropped =
            ExifTags(Convert("exif-xmp-iptc-64x64.heic", Params(format, 90, false), extension), names);
        // Without EXIF the XMP has to go as well, so both are looked for.
        EXPECT_EQ(dropped.count("IFD0:Make"), 0u) << extension;
        EXPECT_EQ(dropped.count("XMP-x:XMPToolkit"), 0u) << extension;
    }
}

// A 32x32 JPEG from the encoder is short enough to end a few bytes after its start of scan; its EXIF
// block must still get in.
TEST_F(ImageConversion, SmallJpegKeepsItsExif) {
    if (!HasTool("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    Converter::ConversionParams params = Params(ImageFormat::JPEG, 90, true);
    // Halving the 64x64 source gives the 32x32 picture this test needs.
    params.imageDownscale = 2;
    std::map<std::string, std::string> tags = ExifTags(Convert("exif-xmp-iptc-64x64.heic", params, ".jpg"),
                                                       "-G1 -IFD0:Make -File:ImageWidth -File:ImageHeight");
    EXPECT_EQ(tags["IFD0:Make"], "SONY");
    EXPECT_EQ(tags["File:ImageWidth"], "32");
    EXPECT_EQ(tags["File:ImageHeight"], "32");
}

// Pictures coded larger than they are, padded to the encoder's coding blocks, come out at their declared
// size, never with the padding.
TEST_F(ImageConversion, PaddedPicturesComeOutAtTheirDeclaredSize) {
    struct Padded {
        char const* file;
        int width, height;
    };
    // A width of 29 is no multiple of 8, the smallest coding block of HEVC, so such a picture
    // needs padding that must not reach the output.
    for (Padded const& picture :
         {Padded{"rgb8-29x100-padded.heif", 29, 100}, Padded{"mono-32x32-xmp.heif", 32, 32}}) {
        for (ImageFormat const format : {ImageFormat::JPEG, ImageFormat::PNG}) {
            bool const jpeg = format == ImageFormat::JPEG;
            RGBImage const converted =
                ReadImage(Convert(picture.file, Params(format, 90, false), jpeg ? ".jpg" : ".png"));
            EXPECT_EQ(converted.width, picture.width) << picture.file << (jpeg ? " to JPEG" : " to PNG");
            EXPECT_EQ(converted.height, picture.height) << picture.file << (jpeg ? " to JPEG" : " to PNG");
        }
    }
}

// Every route gives its output the times the source had before the conversion read it, to the
// nanosecond: the source's access time is set earlier than its modification time, which a read moves on.
TEST_F(ImageConversion, OutputsTakeTheSourcesTimesToTheNanosecond) {
    // The nanosecond parts are not round, so times cut to seconds or microseconds would be
    // noticed.
    timespec const access{1'500'000'000, 123'456'789};
    timespec const modification{1'600'000'000, 987'654'321};
    for (char const* name :
         {"exif-xmp-iptc-64x64.heic", "png-named.heic", "jpeg-with-exif-orientation6-named.HEIC"}) {
        fs::path const source = folder / name;
        // The test changes the file's times, so it works on a copy and leaves the corpus alone.
        fs::copy_file(CorpusImage(name), source, fs::copy_options::overwrite_existing);
        // Set after copying, because the copy gets times of its own.
        HEIC::FileTimes({1'400'000'000, 0}, access, modification).ApplyTo(HEIC::Path(source.string()));
        fs::path const target = output / (source.stem().string() + ".jpg");
        // Called directly because the fixture's Convert takes its sources from the corpus, not
        // from the test's folder.
        HEIC::ConvertImage(converter, HEIC::Path(source.string()), HEIC::Path(target.string()),
                           [](HEIC::File const& file) { return file.GetPrimaryItemID(); },
                           Params(ImageFormat::JPEG, 80, true), {});
        // The times are taken before anything reads the output, since a read could move its access
        // time.
        HEIC::FileTimes const written = HEIC::FileTimes::Of(HEIC::Path(target.string()));
        EXPECT_EQ(written.GetAccess().tv_sec, access.tv_sec) << name;
        EXPECT_EQ(written.GetAccess().tv_nsec, access.tv_nsec) << name;
        EXPECT_EQ(written.GetModification().tv_sec, modification.tv_sec) << name;
        EXPECT_EQ(written.GetModification().tv_nsec, modification.tv_nsec) << name;
    }
}

// The empty progress list shows that the format is checked before the first message is sent.
TEST_F(ImageConversion, NoFormatFailsBeforeAnyProgress) {
    EXPECT_THROW(Convert("iphone8plus-portrait-arrow.heic", Params(ImageFormat::None, 90, false), ".jpg"),
                 std::runtime_error);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(ImageConversion, MissingItemGetterFails) {
    fs::path const target = output / "x.jpg";
    try {
        // The source is one that converts in the corpus tests, so the missing getter is the reason
        // for the failure. The exact message confirms it.
        HEIC::ConvertImage(converter, HEIC::Path(CorpusImage("nokia-autumn-1440x960.heic").string()),
                           HEIC::Path(target.string()), nullptr, Params(ImageFormat::JPEG, 90, false), {});
        ADD_FAILURE() << "converted without a getter";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "Item ID getter not provided");
    }
    EXPECT_TRUE(OutputFiles().empty());
}

// The upright picture is 3024x4032. Its height sets the scale: 4032 / 96 = 42, and 3024 / 42 = 72,
// so the shape is kept inside the 96x96 bound.
TEST_F(ImageConversion, ThumbnailFitsItsBound) {
    RGBImage const thumbnail = ReadImage(Convert("iphone8plus-portrait-arrow.heic",
                                                 Params(ImageFormat::JPEG, 70, false), ".jpg", {1, 96, 96}));
    EXPECT_EQ(thumbnail.width, 72);
    EXPECT_EQ(thumbnail.height, 96);
}

// JPEG and PNG files under HEIC names go their own ways (their routes have their own suite).
TEST_F(ImageConversion, JpegInputIsCopiedAtHighQualityWithExif) {
    fs::path const target =
        Convert("jpeg-with-exif-orientation6-named.HEIC", Params(ImageFormat::JPEG, 95, true), ".jpg");
    // Equal bytes prove a plain copy, since encoding again would change them.
    EXPECT_EQ(Bytes(target), Bytes(CorpusImage("jpeg-with-exif-orientation6-named.HEIC")));
    EXPECT_EQ(ModificationSeconds(target),
              ModificationSeconds(CorpusImage("jpeg-with-exif-orientation6-named.HEIC")));
}

// The content matches the output's name. A PNG in disguise asked for JPEG becomes a real JPEG; under a
// ".png" name (the name a PNG source keeps) it is copied. A JPEG written under a ".png" name is PNG.
TEST_F(ImageConversion, TheContentMatchesTheOutputName) {
    struct Case {
        char const* file;
        ImageFormat format;
        char const* extension;
        // The first bytes that the output must start with, which tell its real format whatever its
        // name.
        std::vector<std::uint8_t> signature;
        // Whether the output must equal the source byte for byte; false demands that it differs.
        bool copied;
    };
    std::vector<std::uint8_t> const jpeg{0xFF, 0xD8, 0xFF};
    std::vector<std::uint8_t> const png{0x89, 'P', 'N', 'G'};
    char const* const pngFile = "png-named.heic";
    char const* const jpegFile = "jpeg-with-exif-orientation6-named.HEIC";
    // The third row asks for JPEG under a ".png" name from a PNG source, where the name wins and
    // the file is copied. The last two ask the same of a JPEG and a HEIC source, which have to be
    // encoded as PNG.
    for (Case const& c : {Case{pngFile, ImageFormat::JPEG, ".jpg", jpeg, false},
                          Case{pngFile, ImageFormat::PNG, ".png", png, true},
                          Case{pngFile, ImageFormat::JPEG, ".png", png, true},
                          Case{jpegFile, ImageFormat::JPEG, ".png", png, false},
                          Case{"nokia-autumn-1440x960.heic", ImageFormat::JPEG, ".png", png, false}}) {
        fs::path const target = Convert(c.file, Params(c.format, 95, true), c.extension);
        std::vector<std::uint8_t> bytes = Bytes(target);
        std::string const label = std::string(c.file) + " to " + c.extension;
        EXPECT_EQ(bytes == Bytes(CorpusImage(c.file)), c.copied) << label;
        // Cutting to the shorter length keeps a file shorter than its signature from being padded
        // with zeros; it then fails the comparison below.
        bytes.resize(std::min(bytes.size(), c.signature.size()));
        EXPECT_EQ(bytes, c.signature) << label;
        EXPECT_GT(ReadImage(target).width, 0) << label << " does not decode";
        // The second and third rows write to the same path, so an output left here could pass for
        // the next one's result.
        fs::remove(target);
    }
}

} // namespace
