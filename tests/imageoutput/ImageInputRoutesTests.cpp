#include "driver/ConverterIMPL.hpp"
#include "exif/JpegData.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/ImageInputRoutes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

Converter::ConversionParams Params(ImageFormat format, std::uint32_t quality, bool keepEXIF = false) {
    Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(format);
    params.imageQuality = quality;
    params.keepEXIF = keepEXIF;
    return params;
}

struct FilterCase {
    int orientation;
    HEIC::ThumbnailSize size;
    char const* description;
    bool transposed;
};

TEST(MakeJpegInputFilters, RotationThenThumbnailScale) {
    char const* const scale = "scale=w=96:h=96:force_original_aspect_ratio=decrease:in_range=jpeg";
    FilterCase const cases[] = {
        {6, {}, "transpose=clock", true},
        {8, {}, "transpose=cclock", true},
        {3, {}, "rotate=PI", false},
        {1, {}, "", false},
        {-1, {}, "", false},
        {6,
         {1, 96, 96},
         "transpose=clock, scale=w=96:h=96:force_original_aspect_ratio=decrease:in_range=jpeg",
         true},
        {0, {1, 96, 96}, scale, false},
    };
    for (FilterCase const& c : cases) {
        HEIC::JpegInputFilters const filters = HEIC::MakeJpegInputFilters(c.orientation, c.size);
        EXPECT_EQ(filters.description, c.description) << "orientation " << c.orientation;
        EXPECT_EQ(filters.transposed, c.transposed) << "orientation " << c.orientation;
    }
}

// What both re-encode routes share: the image demuxer, filters on, no audio, one restart.
void ExpectStillPictureOptions(HEIC::TranscodeOptions const& options, int codec, char const* filter) {
    EXPECT_STREQ(options.inputFormat, "image2");
    EXPECT_EQ(options.inputCodecIds, (std::array<int, 4>{codec, 0, 0, 0}));
    EXPECT_EQ(options.useFilters, 1);
    EXPECT_EQ(options.videoFilter, filter);
    EXPECT_STREQ(options.audioEncoder, "null");
    EXPECT_EQ(options.restartsLeft, 1);
    EXPECT_EQ(options.convertToEncoderFormat, 0);
    EXPECT_EQ(options.maxFrames, 0);
    EXPECT_EQ(options.autoRotate, 0);
    EXPECT_EQ(options.deferHeader, 0);
    EXPECT_EQ(options.decoderThreads, -1);
    EXPECT_EQ(options.decoderPixelFormat, -1);
    EXPECT_EQ(options.videoEncoderThreads, -1);
    EXPECT_EQ(options.audioEncoderThreads, -1);
    EXPECT_EQ(options.videoBitRate, 0);
    EXPECT_EQ(options.width, 0);
    EXPECT_EQ(options.height, 0);
    EXPECT_EQ(options.videoDecoder, nullptr);
    EXPECT_EQ(options.audioFilter, nullptr);
}

// Both re-encode routes write with the encoder of the asked format: "mjpeg" at the asked quality, "png" with
// a palette up to quality 50 and 24-bit colour from 51.
TEST(ReencodeTranscodeOptions, FollowTheOutputFormatOnBothRoutes) {
    struct EncoderCase {
        ImageFormat format;
        std::uint32_t quality;
        char const* encoder;
        int pixelFormat;
        int compressionLevel;
        float qualityCompression;
    };
    char const filter[] = "scale=w=96:h=96:force_original_aspect_ratio=decrease";
    for (EncoderCase const& c : {EncoderCase{ImageFormat::JPEG, 70, "mjpeg", -1, -1, 0.7f},
                                 EncoderCase{ImageFormat::PNG, 50, "png", AV_PIX_FMT_PAL8, 3, -1.0f},
                                 EncoderCase{ImageFormat::PNG, 51, "png", AV_PIX_FMT_RGB24, 3, -1.0f}}) {
        for (bool const pngInput : {false, true}) {
            Converter::ConversionParams const params = Params(c.format, c.quality);
            HEIC::TranscodeOptions const options =
                pngInput ? HEIC::PngInputTranscodeOptions(params, filter)
                         : HEIC::JpegInputTranscodeOptions(params, filter, true);
            std::string const label = std::string(pngInput ? "PNG" : "JPEG") + " input to " + c.encoder +
                                      " at quality " + std::to_string(c.quality);
            ExpectStillPictureOptions(options, pngInput ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG, filter);
            EXPECT_STREQ(options.videoEncoder, c.encoder) << label;
            EXPECT_EQ(options.encoderPixelFormat, c.pixelFormat) << label;
            EXPECT_EQ(options.compressionLevel, c.compressionLevel) << label;
            EXPECT_FLOAT_EQ(options.qualityCompression, c.qualityCompression) << label;
            // Only the JPEG route turns pictures a quarter.
            EXPECT_EQ(options.swapDimensions, pngInput ? 0 : 1) << label;
        }
    }
    HEIC::TranscodeOptions const upright =
        HEIC::JpegInputTranscodeOptions(Params(ImageFormat::JPEG, 70), nullptr, false);
    ExpectStillPictureOptions(upright, AV_CODEC_ID_MJPEG, nullptr);
    EXPECT_EQ(upright.swapDimensions, 0);
}

std::vector<std::uint8_t> Bytes(fs::path const& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

// Width and height of the picture in an image file, read by FFmpeg.
std::pair<int, int> PictureSize(fs::path const& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return {0, 0};
    }
    HEIC::InputContextPointer const input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams == 0) {
        return {0, 0};
    }
    return {input->streams[0]->codecpar->width, input->streams[0]->codecpar->height};
}

// The routes run on real JPEG and PNG files under HEIC names, writing into a folder of their own.
class ImageInputRoute : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(jpegInput) || !fs::exists(pngInput)) {
            GTEST_SKIP() << "corpus missing: " << HEIC_CORPUS_DIR;
        }
        av_log_set_level(AV_LOG_QUIET);
        folder =
            fs::temp_directory_path() / ("ImageInputRoutesTests-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder / "out");
        converter.progressCallback = [this](double increment, std::string const& message) {
            progress.emplace_back(increment, message);
        };
    }
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    using Route = void (*)(Converter::IMPL&, HEIC::Path const&, HEIC::TemporaryOutput&,
                           Converter::ConversionParams const&, HEIC::ThumbnailSize);

    fs::path Run(Route route, fs::path const& input, Converter::ConversionParams const& params,
                 HEIC::ThumbnailSize size = {}) {
        bool const png = params.imageFormat == static_cast<std::int32_t>(ImageFormat::PNG);
        fs::path const target = folder / "out" / (png ? "picture.png" : "picture.jpg");
        HEIC::TemporaryOutput output{HEIC::Path(target.string())};
        route(converter, HEIC::Path(input.string()), output, params, size);
        return target;
    }

    std::vector<fs::path> OutputFiles() const {
        std::vector<fs::path> files;
        for (fs::directory_entry const& entry : fs::directory_iterator(folder / "out")) {
            files.push_back(entry.path());
        }
        return files;
    }

    fs::path const jpegInput =
        fs::path(HEIC_CORPUS_DIR) / "images" / "jpeg-with-exif-orientation6-named.HEIC";
    fs::path const pngInput = fs::path(HEIC_CORPUS_DIR) / "images" / "png-named.heic";
    fs::path folder;
    Converter::IMPL converter;
    std::vector<std::pair<double, std::string>> progress;
};

TEST_F(ImageInputRoute, JpegOfHighQualityWithExifIsCopied) {
    fs::path const target = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 95, true));
    EXPECT_EQ(Bytes(target), Bytes(jpegInput));
    EXPECT_EQ(OutputFiles(), std::vector<fs::path>{target});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].first, 100.0);
    EXPECT_EQ(progress[0].second, "jpeg-with-exif-orientation6-named.HEIC - Conversion successful");
}

// At high quality without EXIF, an Exif segment that names no orientation is dropped and nothing else
// changes.
TEST_F(ImageInputRoute, JpegWithoutOrientationIsRewrittenWithoutItsExifSegment) {
    HEIC::JpegPointer const source = HEIC::ReadJpegFile(jpegInput.string());
    ASSERT_TRUE(source);
    int const exif = HEIC::FindExifSegment(*source);
    ASSERT_GE(exif, 0);
    source->segments.erase(source->segments.begin() + exif);
    std::uint8_t const payload[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    HEIC::JpegSegment const noOrientation{0xFFE1, sizeof payload + 2, nullptr, payload, sizeof payload + 4};
    fs::path const input = folder / "no-orientation.HEIC";
    fs::path const expected = folder / "expected.jpg";
    for (auto const& [path, extra] : {std::pair{input, &noOrientation},
                                      std::pair<fs::path, HEIC::JpegSegment const*>{expected, nullptr}}) {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        ASSERT_TRUE(HEIC::WriteJpeg(file.get(), *source, extra, nullptr, 0));
    }
    fs::path const target = Run(HEIC::ConvertJpegInput, input, Params(ImageFormat::JPEG, 95, false));
    EXPECT_EQ(Bytes(target), Bytes(expected));
}

TEST_F(ImageInputRoute, JpegWithOrientationIsReencodedUpright) {
    // The file's Orientation 6 asks for a quarter turn clockwise, which trades width and height.
    auto const [width, height] = PictureSize(jpegInput);
    ASSERT_GT(width, 0);
    for (auto const& [quality, keepEXIF] : {std::pair{95u, false}, std::pair{80u, true}}) {
        fs::path const target =
            Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, quality, keepEXIF));
        EXPECT_EQ(PictureSize(target), (std::pair{height, width})) << "quality " << quality;
        EXPECT_EQ(Bytes(target)[0], 0xFF);
    }
}

TEST_F(ImageInputRoute, JpegThumbnailIsUprightAndFits) {
    fs::path const target =
        Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 70), {1, 96, 96});
    // The stored 3024 x 4032 picture turned a quarter, then fitted.
    EXPECT_EQ(PictureSize(jpegInput), (std::pair{3024, 4032}));
    EXPECT_EQ(PictureSize(target), (std::pair{96, 72}));
}

// A file that only starts like a JPEG cannot be re-encoded: the failure is reported and thrown, and no
// output is left behind.
TEST_F(ImageInputRoute, JpegThatCannotBeDecodedFailsWithoutOutput) {
    fs::path const input = folder / "broken.HEIC";
    std::ofstream(input, std::ios::binary) << std::string_view("\xFF\xD8\xFF\xE0 not really a picture");
    EXPECT_THROW(Run(HEIC::ConvertJpegInput, input, Params(ImageFormat::JPEG, 80)), std::runtime_error);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].second, "broken.HEIC - Conversion Failed");
    EXPECT_TRUE(OutputFiles().empty());
}

// The first bytes of a file, which name its format.
std::vector<std::uint8_t> Signature(fs::path const& path, std::size_t length) {
    std::vector<std::uint8_t> bytes = Bytes(path);
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

std::vector<std::uint8_t> const jpegSignature{0xFF, 0xD8, 0xFF};
std::vector<std::uint8_t> const pngSignature{0x89, 'P', 'N', 'G'};

TEST_F(ImageInputRoute, PngIsCopiedForPngOutput) {
    fs::path const target = Run(HEIC::ConvertPngInput, pngInput, Params(ImageFormat::PNG, 90));
    EXPECT_EQ(Bytes(target), Bytes(pngInput));
}

// Asked for JPEG, a PNG becomes a real JPEG of the same picture size, never PNG bytes under a JPEG name.
TEST_F(ImageInputRoute, PngBecomesAJpegForJpegOutput) {
    fs::path const target = Run(HEIC::ConvertPngInput, pngInput, Params(ImageFormat::JPEG, 90));
    EXPECT_EQ(Signature(target, 3), jpegSignature);
    EXPECT_EQ(PictureSize(target), PictureSize(pngInput));
    EXPECT_EQ(OutputFiles(), std::vector<fs::path>{target});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].second, "png-named.heic - Conversion successful");
}

TEST_F(ImageInputRoute, PngThumbnailIsInTheAskedFormatAndFits) {
    for (auto const& [format, signature] :
         {std::pair{ImageFormat::JPEG, jpegSignature}, std::pair{ImageFormat::PNG, pngSignature}}) {
        fs::path const target = Run(HEIC::ConvertPngInput, pngInput, Params(format, 90), {1, 96, 96});
        EXPECT_EQ(Signature(target, signature.size()), signature) << target;
        auto const [width, height] = PictureSize(target);
        EXPECT_TRUE((width == 96 && height <= 96) || (height == 96 && width <= 96)) << width << "x" << height;
    }
}

TEST_F(ImageInputRoute, PngThatCannotBeDecodedFailsWithoutOutput) {
    fs::path const input = folder / "broken.heic";
    std::ofstream(input, std::ios::binary) << std::string_view("\x89PNG\r\n\x1A\n broken");
    EXPECT_THROW(Run(HEIC::ConvertPngInput, input, Params(ImageFormat::PNG, 90), {1, 96, 96}),
                 std::runtime_error);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].second, "broken.heic - Conversion failed");
    EXPECT_TRUE(OutputFiles().empty());
}

} // namespace
