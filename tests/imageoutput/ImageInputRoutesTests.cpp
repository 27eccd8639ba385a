/*
 * Tests the conversion of inputs that are already JPEG or PNG pictures, from the options worked
 * out for a conversion to the files it writes. The first tests check filter strings and transcode
 * options alone; the later ones run a whole route through the fixture's Run, then read the written
 * file back with FFmpeg, with the program's own JPEG reader or as plain bytes. Progress reports
 * gather in a vector of the fixture through the converter's callback. Run gives the same target
 * path for the same output format, so a result has to be examined before the next run replaces it.
 */
#include "JpegTablesOracle.hpp"
#include "common/FileNotes.hpp"
#include "driver/ConverterIMPL.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/ImageInputRoutes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

// Sets three parameters and leaves the others at their defaults; a test that needs another one,
// such as imageDownscale, sets it on the returned value.
Converter::ConversionParams Params(ImageFormat format, std::uint32_t quality, bool keepEXIF = false) {
    Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(format);
    params.imageQuality = quality;
    params.keepEXIF = keepEXIF;
    return params;
}

// One orientation and box with the filter text expected for them. An empty size asks for no
// scaling, while {1, 96, 96} asks for a fit into 96 by 96.
struct FilterCase {
    int orientation;
    HEIC::ThumbnailSize size;
    char const* description;
    bool transposed;
};

TEST(MakeJpegInputFilters, RotationThenThumbnailScale) {
    char const* const scale = "scale=w=96:h=96:force_original_aspect_ratio=decrease:in_range=jpeg";
    // Orientations 6 and 8 are quarter turns and so swap width and height; 3 is a half turn and
    // keeps them. The values 1, 0 and -1 add no rotation. When both filters apply, the turn comes
    // first, so the box limits the upright picture and not the stored one.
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
    // The input's codec takes the first of four slots; the zeros after it equal AV_CODEC_ID_NONE.
    EXPECT_EQ(options.inputCodecIds, (std::array<int, 4>{codec, 0, 0, 0}));
    EXPECT_EQ(options.useFilters, 1);
    // On plain character pointers EXPECT_EQ compares addresses, not text: the options hold the
    // caller's own filter string, which must therefore outlive them. It also lets the null filter
    // of the last call below be checked, where both sides are null.
    EXPECT_EQ(options.videoFilter, filter);
    EXPECT_STREQ(options.audioEncoder, "null");
    EXPECT_EQ(options.restartsLeft, 1);
    EXPECT_EQ(options.convertToEncoderFormat, 0);
    EXPECT_EQ(options.maxFrames, 0);
    EXPECT_EQ(options.autoRotate, 0);
    EXPECT_EQ(options.decoderThreads, -1);
    // This equals AV_PIX_FMT_NONE, so no decoder pixel format is named.
    EXPECT_EQ(options.decoderPixelFormat, -1);
    EXPECT_EQ(options.videoEncoderThreads, -1);
    EXPECT_EQ(options.audioEncoderThreads, -1);
    EXPECT_EQ(options.videoBitRate, 0);
    EXPECT_EQ(options.width, 0);
    EXPECT_EQ(options.height, 0);
    EXPECT_EQ(options.videoDecoder, nullptr);
    EXPECT_EQ(options.audioFilter, nullptr);
}

// Both re-encode routes write with the encoder of the asked format: raw full-range 4:2:0 samples for JPEG,
// which libjpeg codes afterwards (the engine's own JPEG quality is left unset; the raw file's header waits
// for the filtered picture's size), "png" with a palette up to quality 50 and 24-bit colour from 51.
TEST(ReencodeTranscodeOptions, FollowTheOutputFormatOnBothRoutes) {
    struct EncoderCase {
        ImageFormat format;
        std::uint32_t quality;
        char const* encoder;
        int pixelFormat;
        int compressionLevel;
        int jpegQuality;
        int deferHeader;
    };
    char const filter[] = "scale=w=96:h=96:force_original_aspect_ratio=decrease";
    // Qualities 50 and 51 stand on either side of the change from palette to 24-bit colour, so a
    // boundary moved by one fails here. The element type is spelled out because a braced list in a
    // range-for needs a type it can deduce.
    for (EncoderCase const& c :
         {EncoderCase{ImageFormat::JPEG, 70, "rawvideo", AV_PIX_FMT_YUVJ420P, -1, -1, 1},
          EncoderCase{ImageFormat::PNG, 50, "png", AV_PIX_FMT_PAL8, 3, -1, 0},
          EncoderCase{ImageFormat::PNG, 51, "png", AV_PIX_FMT_RGB24, 3, -1, 0}}) {
        // Each encoder case runs for both kinds of input, six combinations in all, which shows
        // that the output settings don't depend on the input's format.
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
            EXPECT_EQ(options.jpegQuality, c.jpegQuality) << label;
            EXPECT_EQ(options.deferHeader, c.deferHeader) << label;
            // Only the JPEG route turns pictures a quarter.
            EXPECT_EQ(options.swapDimensions, pngInput ? 0 : 1) << label;
        }
    }
    // With the last argument false and no filter, the JPEG route must leave the dimensions
    // unswapped; the loop above passes true and expects 1.
    HEIC::TranscodeOptions const upright =
        HEIC::JpegInputTranscodeOptions(Params(ImageFormat::JPEG, 70), nullptr, false);
    ExpectStillPictureOptions(upright, AV_CODEC_ID_MJPEG, nullptr);
    EXPECT_EQ(upright.swapDimensions, 0);
}

// Reads a whole file unformatted, so whitespace and zero bytes are kept. A file that cannot be
// opened gives an empty vector.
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
    // Ownership starts here and not earlier because avformat_open_input fills the raw pointer, and
    // when it fails it leaves nothing to free.
    HEIC::InputContextPointer const input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams == 0) {
        return {0, 0};
    }
    // These are the stored dimensions, with no Orientation applied: the corpus JPEG reads as 3024
    // by 4032 although it is to be shown turned.
    return {input->streams[0]->codecpar->width, input->streams[0]->codecpar->height};
}

// The luma plane of the first picture of an image file, decoded by FFmpeg; empty when it cannot be read.
struct Luma {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
};

// Width, height and samples are filled in only after a frame has been decoded, so an early return
// gives the empty Luma. The first plane is taken as 8-bit luma, which holds for the YUV pictures
// that FFmpeg decodes from JPEG.
Luma DecodeLuma(fs::path const& path) {
    Luma luma;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return luma;
    }
    HEIC::InputContextPointer const input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams == 0) {
        return luma;
    }
    AVCodecParameters const* parameters = input->streams[0]->codecpar;
    AVCodec const* decoder = avcodec_find_decoder(parameters->codec_id);
    HEIC::CodecContextPointer context(avcodec_alloc_context3(decoder));
    HEIC::PacketPointer packet(av_packet_alloc());
    HEIC::FramePointer frame(av_frame_alloc());
    // The order matters: the decoder and context are tested before they are used, and each FFmpeg
    // call relies on the one before it. One packet is enough, since a still picture is stored as a
    // single packet.
    if (!decoder || !context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
        avcodec_open2(context.get(), decoder, nullptr) < 0 || av_read_frame(input.get(), packet.get()) < 0 ||
        avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0) {
        return luma;
    }
    luma.width = frame->width;
    luma.height = frame->height;
    for (int row = 0; row < frame->height; ++row) {
        // FFmpeg may pad its rows, so linesize can be larger than the width. Copying row by row
        // leaves samples packed, with exactly width times height entries.
        std::uint8_t const* line = frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0];
        luma.samples.insert(luma.samples.end(), line, line + frame->width);
    }
    return luma;
}

// The stored picture turned a quarter clockwise, as Orientation 6 asks.
Luma TurnedClockwise(Luma const& stored) {
    Luma turned{stored.height, stored.width, std::vector<std::uint8_t>(stored.samples.size())};
    for (int row = 0; row < turned.height; ++row) {
        for (int column = 0; column < turned.width; ++column) {
            // The bottom row of the source becomes the left column of the result. A picture 2 wide
            // and 3 high with rows 0 1, 2 3, 4 5 becomes 3 wide and 2 high with rows 4 2 0 and 5 3
            // 1.
            turned.samples[static_cast<std::size_t>(row) * turned.width + column] =
                stored.samples[static_cast<std::size_t>(stored.height - 1 - column) * stored.width + row];
        }
    }
    return turned;
}

// Averages the distance between samples at the same position: 10 20 against 12 17 gives (2 + 3) /
// 2 = 2.5. Pictures of unequal size, or empty ones, give a huge value that no upper limit accepts,
// and the EXPECT lines report the differing sides.
double MeanAbsoluteError(Luma const& a, Luma const& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.samples.size() != b.samples.size() || a.samples.empty()) {
        return 1e9;
    }
    double total = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        total += std::abs(int{a.samples[i]} - int{b.samples[i]});
    }
    return total / static_cast<double>(a.samples.size());
}

// The routes run on real JPEG and PNG files under HEIC names, writing into a folder of their own.
class ImageInputRoute : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(jpegInput) || !fs::exists(pngInput)) {
            // The skip leaves SetUp before folder is set, yet TearDown still runs; that is why
            // TearDown tests for an empty path before removing anything.
            GTEST_SKIP() << "corpus missing: " << HEIC_CORPUS_DIR;
        }
        // The level holds for the whole process. It keeps FFmpeg's messages about the deliberately
        // broken inputs out of the test output.
        av_log_set_level(AV_LOG_QUIET);
        // A random number in the name keeps test processes running at the same time out of each
        // other's folders.
        folder =
            fs::temp_directory_path() / ("ImageInputRoutesTests-" + std::to_string(std::random_device{}()));
        // Results get a folder below the test's own one, so inputs that a test writes into folder
        // are not counted by OutputFiles.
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

    using Route = void (*)(HEIC::ProgressSink&, HEIC::Path const&, HEIC::TemporaryOutput&,
                           Converter::ConversionParams const&, HEIC::ThumbnailSize);

    // Runs one route and returns the path it was asked to write, whether or not a file exists
    // there. An exception from the route passes through to the test.
    fs::path Run(Route route, fs::path const& input, Converter::ConversionParams const& params,
                 HEIC::ThumbnailSize size = {}) {
        bool const png = params.imageFormat == static_cast<std::int32_t>(ImageFormat::PNG);
        fs::path const target = folder / "out" / (png ? "picture.png" : "picture.jpg");
        // This object ends when Run returns or throws, so whatever its destructor does to the
        // output is finished before the test looks at the folder.
        HEIC::TemporaryOutput output{HEIC::Path(target.string())};
        route(converter, HEIC::Path(input.string()), output, params, size);
        return target;
    }

    // Lists everything beside the target as well, so a leftover working file makes a test fail.
    // Directory order is unspecified, which doesn't matter while callers expect one file or none.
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
    // The copy needs both the high quality and EXIF kept. The copied bytes still hold Orientation
    // 6, so a viewer can turn the picture itself.
    fs::path const target = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 95, true));
    EXPECT_EQ(Bytes(target), Bytes(jpegInput));
    EXPECT_EQ(OutputFiles(), std::vector<fs::path>{target});
    // A copy reports once, with the full 100 percent and the input's file name without its folder.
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
    // The real Exif segment has to go first, since it names Orientation 6 and would send the file
    // to the re-encoding branch.
    source->segments.erase(source->segments.begin() + exif);
    std::uint8_t const payload[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    // A JPEG segment's length counts its own two bytes but not the marker: the 20 payload bytes
    // give a length of 22, and 24 for the segment with its marker. The segment points into
    // payload, which must live until the file is written.
    HEIC::JpegSegment const noOrientation{0xFFE1, sizeof payload + 2, nullptr, payload, sizeof payload + 4};
    fs::path const input = folder / "no-orientation.HEIC";
    fs::path const expected = folder / "expected.jpg";
    // Both files come from the same parsed source through the same writer and differ only in the
    // extra segment, so equal bytes at the end prove that this segment alone was dropped. The
    // second pair spells out its types because nullptr alone would give a different pair type.
    for (auto const& [path, extra] : {std::pair{input, &noOrientation},
                                      std::pair<fs::path, HEIC::JpegSegment const*>{expected, nullptr}}) {
        // The file closes at the end of each round, which flushes it before the route opens it.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        ASSERT_TRUE(HEIC::WriteJpeg(file.get(), *source, extra, nullptr, 0));
    }
    fs::path const target = Run(HEIC::ConvertJpegInput, input, Params(ImageFormat::JPEG, 95, false));
    EXPECT_EQ(Bytes(target), Bytes(expected));
}

TEST_F(ImageInputRoute, JpegWithOrientationIsReencodedUpright) {
    // The file's Orientation 6 asks for a quarter turn clockwise, which trades width and height.
    auto const [width, height] = PictureSize(jpegInput);
    // PictureSize gives 0 by 0 for a file it cannot read; without this check two unreadable files
    // would compare as equal.
    ASSERT_GT(width, 0);
    // Each pair rules out the copy for its own reason: at 95 the Orientation would be lost
    // together with the EXIF, and 80 is below the quality from which files are copied.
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
    // Upright the picture is 4032 by 3024. The longer side shrinks by 4032 / 96 = 42, and 3024 /
    // 42 = 72.
    EXPECT_EQ(PictureSize(target), (std::pair{96, 72}));
}

// The copy is kept for JPEG of quality 91 and more with EXIF kept; from 90 down the picture is re-encoded
// upright.
TEST_F(ImageInputRoute, CopiedFrom91AndReencodedAt90) {
    auto const [width, height] = PictureSize(jpegInput);
    fs::path const copied = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 91, true));
    // Both runs write the same path, so the copy has to be compared before the second run replaces
    // it.
    EXPECT_EQ(Bytes(copied), Bytes(jpegInput));
    fs::path const reencoded = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 90, true));
    EXPECT_NE(Bytes(reencoded), Bytes(jpegInput));
    EXPECT_EQ(PictureSize(reencoded), (std::pair{height, width}));
}

// The asked quality reaches the encoder: at 20 the file is smaller and further from the upright source
// than at 90, and each has libjpeg's tables of its quality, DC entries included.
TEST_F(ImageInputRoute, ReencodedQualityReachesTheEncoder) {
    // The route writes upright pixels while the source is stored sideways, so the reference is
    // turned before any samples are compared.
    Luma const upright = TurnedClockwise(DecodeLuma(jpegInput));
    ASSERT_FALSE(upright.samples.empty());
    std::map<unsigned, std::pair<std::uintmax_t, double>> results;
    for (unsigned quality : {20u, 90u}) {
        fs::path const target = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, quality));
        // Size and error are taken inside the loop because the next quality overwrites the file.
        results[quality] = {fs::file_size(target), MeanAbsoluteError(DecodeLuma(target), upright)};
        std::optional<JpegTablesOracle::Tables> const tables = JpegTablesOracle::ReadTables(Bytes(target));
        JpegTablesOracle::Tables const libjpeg = JpegTablesOracle::LibjpegTables(static_cast<int>(quality));
        ASSERT_TRUE(tables);
        EXPECT_EQ(tables->luminance, libjpeg.luminance) << quality;
        EXPECT_EQ(tables->chrominance, libjpeg.chrominance) << quality;
    }
    // The multiplication comes first, as these are integers: 3 / 4 on its own would be 0.
    EXPECT_LT(results[20].first, results[90].first * 3 / 4);
    EXPECT_GT(results[20].second, results[90].second * 1.5);
    // An absolute limit is needed beside the ratio. A picture turned the wrong way would have the
    // right size and could still satisfy the comparisons above, but its samples would lie far from
    // the source.
    EXPECT_LT(results[90].second, 2.0);
}

std::vector<std::uint8_t> IccProfileOf(fs::path const& jpeg) {
    HEIC::JpegPointer const parsed = HEIC::ReadJpegFile(jpeg.string());
    // A file that cannot be parsed gives an empty profile, so callers check the size before
    // comparing.
    return parsed ? HEIC::MetadataOfJpeg(*parsed, false).iccProfile : std::vector<std::uint8_t>{};
}

// A re-encoded JPEG keeps its profile, and with EXIF kept its EXIF block, whose Orientation now says the
// pixels are upright.
TEST_F(ImageInputRoute, ReencodedJpegKeepsItsExifAndProfile) {
    std::vector<std::uint8_t> const profile = IccProfileOf(jpegInput);
    // An ICC profile begins with a 128-byte header, so a longer one also has content. This keeps
    // two empty profiles from passing as equal.
    ASSERT_GT(profile.size(), 128u);
    for (bool keepEXIF : {true, false}) {
        fs::path const target =
            Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 80, keepEXIF));
        HEIC::JpegPointer const output = HEIC::ReadJpegFile(target.string());
        ASSERT_TRUE(output);
        EXPECT_EQ(HEIC::MetadataOfJpeg(*output, true).iccProfile, profile) << keepEXIF;
        // A kept Orientation must change from 6 to 1, or viewers would turn the upright pixels a
        // second time. Without EXIF there is no orientation to find, which reads as -1.
        EXPECT_EQ(HEIC::GetJpegOrientation(*output), keepEXIF ? 1 : -1);
    }
}

TEST_F(ImageInputRoute, ReencodedPngKeepsItsExifAndProfile) {
    fs::path const target = Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::PNG, 90, true));
    std::vector<std::uint8_t> const bytes = Bytes(target);
    std::string const text(bytes.begin(), bytes.end());
    // PNG chunk types are plain letters in the file, so a text search finds them even among binary
    // data.
    ASSERT_NE(text.find("iCCP"), std::string::npos);
    std::size_t const exif = text.find("eXIf");
    ASSERT_NE(exif, std::string::npos);
    // A PNG chunk stores its length as four big-endian bytes just before its type: 0 0 1 44 would
    // mean 256 + 44 = 300 bytes of data.
    std::uint32_t const length =
        std::uint32_t(bytes[exif - 4]) << 24 | bytes[exif - 3] << 16 | bytes[exif - 2] << 8 | bytes[exif - 1];
    // PNG stores the EXIF data without the six-byte Exif prefix that JPEG uses, so the prefix is
    // put back before parsing.
    std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), bytes.begin() + exif + 4, bytes.begin() + exif + 4 + length);
    HEIC::ExifRecord record;
    HEIC::ResetExifRecord(record);
    ASSERT_EQ(HEIC::ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())),
              HEIC::ExifParsed);
    EXPECT_EQ(record.Orientation, 1);
}

// The corpus JPEG with an XMP segment after its start of image announcing a gain map and a video after
// the picture, as an Ultra HDR motion photo's does.
fs::path WithContainerClaims(fs::path const& jpeg, fs::path const& folder) {
    // The zero byte that ends the namespace is added as a character, because a string built from a
    // literal would stop at it.
    std::string const xmp =
        std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:GCamera="http://ns.google.com/photos/1.0/camera/")"
        R"( xmlns:Container="http://ns.google.com/photos/1.0/container/")"
        R"( xmlns:Item="http://ns.google.com/photos/1.0/container/item/" GCamera:MotionPhoto="1">)"
        R"(<Container:Directory><rdf:Seq><rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="Primary")"
        R"( Item:Mime="image/jpeg"/></rdf:li><rdf:li rdf:parseType="Resource"><Container:Item)"
        R"( Item:Semantic="GainMap" Item:Mime="image/jpeg" Item:Length="100"/></rdf:li></rdf:Seq>)"
        R"(</Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>)";
    std::vector<std::uint8_t> bytes = Bytes(jpeg);
    // The length is big-endian and includes its own two bytes: a text of 1000 bytes gives 1002,
    // stored as 0x03 0xEA.
    std::vector<std::uint8_t> segment{0xFF, 0xE1, std::uint8_t((xmp.size() + 2) >> 8),
                                      std::uint8_t((xmp.size() + 2) & 0xFF)};
    segment.insert(segment.end(), xmp.begin(), xmp.end());
    // The first two bytes are the start-of-image marker, which must stay in front of every
    // segment.
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    fs::path const claiming = folder / "claiming.heic";
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(claiming, std::ios::binary)
        .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return claiming;
}

// A re-encoded JPEG holds its picture alone: the gain map and the video its source announced are named as
// left out, whichever format it becomes; a copy keeps them and says nothing.
TEST_F(ImageInputRoute, ReencodingNamesTheGainMapAndVideoItLeavesOut) {
    fs::path const claiming = WithContainerClaims(jpegInput, folder);
    struct Case {
        Converter::ConversionParams params;
        std::vector<std::string> notes;
    } const cases[] = {
        {Params(ImageFormat::JPEG, 90, true),
         {"HDR gain map left out: the JPEG picture is re-encoded",
          "motion photo video left out: the JPEG picture is re-encoded"}},
        {Params(ImageFormat::PNG, 90, false),
         {"HDR gain map left out: the JPEG picture is re-encoded",
          "motion photo video left out: the JPEG picture is re-encoded"}},
        {Params(ImageFormat::JPEG, 95, true), {}},
    };
    for (Case const& c : cases) {
        // The object has to exist before the conversion starts, although it is not passed to Run.
        // A new one for each case keeps earlier notes out of the comparison, which also checks
        // their order.
        HEIC::FileNotes const notes;
        fs::path const target = Run(HEIC::ConvertJpegInput, claiming, c.params);
        EXPECT_TRUE(fs::exists(target));
        EXPECT_EQ(notes.Notes(), c.notes) << c.params.imageQuality;
    }
    // The counterpart to the first case: the same parameters on the file without the announcement
    // must give no notes.
    HEIC::FileNotes const plain;
    Run(HEIC::ConvertJpegInput, jpegInput, Params(ImageFormat::JPEG, 90, true));
    EXPECT_TRUE(plain.Notes().empty());
}

// A downscale applies to JPEG inputs as to HEIC ones, also at a quality that would copy the file.
TEST_F(ImageInputRoute, DownscaleAppliesToJpegInputs) {
    Converter::ConversionParams params = Params(ImageFormat::JPEG, 95, true);
    params.imageDownscale = 2;
    fs::path const target = Run(HEIC::ConvertJpegInput, jpegInput, params);
    // A downscale of 2 halves each side of the upright picture: 4032 by 3024 becomes 2016 by 1512.
    EXPECT_EQ(PictureSize(target), (std::pair{2016, 1512}));
    params.imageDownscale = 1;
    // A downscale of 1 halves the area and not the sides: 4032 and 3024 divided by the square root
    // of 2 give about 2851 and 2138.
    EXPECT_EQ(PictureSize(Run(HEIC::ConvertJpegInput, jpegInput, params)), (std::pair{2851, 2138}));
}

// A file that only starts like a JPEG cannot be re-encoded: the failure is reported and thrown, and no
// output is left behind.
TEST_F(ImageInputRoute, JpegThatCannotBeDecodedFailsWithoutOutput) {
    fs::path const input = folder / "broken.HEIC";
    // The space after the last escape is needed to end it, since a hex escape takes in every hex
    // digit that follows.
    std::ofstream(input, std::ios::binary) << std::string_view("\xFF\xD8\xFF\xE0 not really a picture");
    EXPECT_THROW(Run(HEIC::ConvertJpegInput, input, Params(ImageFormat::JPEG, 80)), std::runtime_error);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].second, "broken.HEIC - Conversion Failed");
    EXPECT_TRUE(OutputFiles().empty());
}

// The first bytes of a file, which name its format.
std::vector<std::uint8_t> Signature(fs::path const& path, std::size_t length) {
    std::vector<std::uint8_t> bytes = Bytes(path);
    // Taking the smaller length only ever shortens the vector; resizing a shorter file up to
    // length would pad it with zeros.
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
        // Even when the format stays PNG, the box rules out a plain copy, so both rounds go
        // through decoding and scaling.
        fs::path const target = Run(HEIC::ConvertPngInput, pngInput, Params(format, 90), {1, 96, 96});
        EXPECT_EQ(Signature(target, signature.size()), signature) << target;
        auto const [width, height] = PictureSize(target);
        // The corpus picture's proportions are left open: one side must reach 96 and the other
        // stay within it, so 96 by 54 passes and 90 by 60 fails.
        EXPECT_TRUE((width == 96 && height <= 96) || (height == 96 && width <= 96)) << width << "x" << height;
    }
}

TEST_F(ImageInputRoute, PngThatCannotBeDecodedFailsWithoutOutput) {
    fs::path const input = folder / "broken.heic";
    std::ofstream(input, std::ios::binary) << std::string_view("\x89PNG\r\n\x1A\n broken");
    // The thumbnail size is what forces decoding: without it, PNG input for PNG output is copied,
    // as an earlier test shows.
    EXPECT_THROW(Run(HEIC::ConvertPngInput, input, Params(ImageFormat::PNG, 90), {1, 96, 96}),
                 std::runtime_error);
    ASSERT_EQ(progress.size(), 1u);
    // The text is compared exactly, and the PNG route writes "failed" in lower case where the JPEG
    // route writes "Failed".
    EXPECT_EQ(progress[0].second, "broken.heic - Conversion failed");
    EXPECT_TRUE(OutputFiles().empty());
}

} // namespace
