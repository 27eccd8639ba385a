/*
 * Measures how closely the converter's PNGs of real photos match a floating-point colour
 * reference. For each corpus file the primary item is decoded to planes, the same file is
 * converted to a PNG, and the PNG is decoded again and summed row by row against the reference
 * computed from those planes. The heif-convert tool, where it runs, gets the same measurement as a
 * yardstick. Its absence drops only the comparison, not the bias limits.
 */
#include "ColourReference.hpp"
#include "HEIC/File.hpp"
#include "NoisyFrames.hpp"
#include "common/ProgressSink.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "imageoutput/ImageConversion.hpp"
#include "pipeline/PictureDecoding.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// HEIC_CORPUS_DIR is a macro that the build must define as a string.
fs::path const corpus = fs::path(HEIC_CORPUS_DIR) / "images";

// Discards progress and never reports a cancellation, so a conversion is not stopped through it.
struct QuietProgress : HEIC::ProgressSink {
    void ReportProgress(double, std::string const&) override {}
    bool IsCancelled() const override { return false; }
};

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<std::uint8_t> ReadBytes(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG's agreement with the float reference of the decoded planes; nothing when its size is not the
// picture's (a peer that turns the picture otherwise).
std::optional<ColourReference::Agreement> AgreementOf(AVFrame const& planes, fs::path const& png) {
    // A PNG that cannot be decoded ends the same way as one of the wrong size: with no agreement.
    // The test treats that as a failure for its own PNG, but only drops the comparison for the
    // peer's.
    HEIC::FramePointer const decoded = NoisyFrames::DecodeBytes(ReadBytes(png), AV_CODEC_ID_PNG);
    if (!decoded || decoded->width != planes.width || decoded->height != planes.height) {
        return std::nullopt;
    }
    auto const format = static_cast<AVPixelFormat>(decoded->format);
    // PNG stores 16-bit samples big-endian and the decoder keeps that order, hence the BE formats.
    // The flag sets both the full scale of the sum and how AddRow reads the samples.
    bool const wide = format == AV_PIX_FMT_RGB48BE || format == AV_PIX_FMT_RGBA64BE;
    int const channels = format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_RGBA64BE ? 4 : 3;
    ColourReference::AgreementSum sum(planes, wide ? 65535 : 255);
    for (int y = 0; y < decoded->height; ++y) {
        sum.AddRow(decoded->data[0] + static_cast<std::ptrdiff_t>(y) * decoded->linesize[0], y,
                   decoded->width, channels, wide);
    }
    ColourReference::Agreement agreement = sum.Result();
    // Bias in 8-bit levels, whatever the depth, so that the figures compare.
    for (double& bias : agreement.bias) {
        // 65535 / 257 = 255, so a 16-bit bias of 51.4 becomes 0.2 levels.
        bias = wide ? bias / 257 : bias;
    }
    return agreement;
}

// Formats one result for the printed line; the missing case covers every reason AgreementOf
// returns nothing.
std::string Figures(std::optional<ColourReference::Agreement> const& agreement) {
    if (!agreement) {
        return "(turned otherwise)";
    }
    char text[128];
    std::snprintf(text, sizeof text, "bias %+.2f %+.2f %+.2f, PSNR %.1f dB", agreement->bias[0],
                  agreement->bias[1], agreement->bias[2], agreement->psnr);
    return text;
}

class ColourAccuracyTests : public testing::TestWithParam<char const*> {};

// Every corpus photo's PNG against the float reference of its decoded planes, beside heif-convert's: no
// channel biased by 0.3 levels or more, and a PSNR at least heif-convert's (which turns and crops alike).
TEST_P(ColourAccuracyTests, PngMatchesTheReferenceAtLeastAsWellAsHeifConvert) {
    fs::path const source = corpus / GetParam();
    if (!fs::exists(source)) {
        GTEST_SKIP() << "corpus file missing: " << source;
    }
    // The process ID separates test processes running at once. Cases within one process share the
    // name, one after the other.
    fs::path const folder = fs::temp_directory_path() / ("colour-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    HEIC::File const file{HEIC::Path(source.string())};
    // The reference rests on the planes decoded here, so an error in this decoding step that the
    // conversion shares would not show; the test judges the step from planes to PNG.
    HEIC::DecodedPicture const picture = HEIC::DecodeImageItem(file, file.GetPrimaryItemID(), false);
    HEIC::FramePointer const planes = HEIC::WrapCanvas(picture.colour);
    fs::path const ours = folder / "ours.png";
    QuietProgress progress;
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::png;
    params.imageQuality = 90;
    params.keepEXIF = true;
    HEIC::ConvertImage(progress, HEIC::Path(source.string()), HEIC::Path(ours.string()),
                       [](HEIC::File const& item) { return item.GetPrimaryItemID(); }, params, {});
    std::optional<ColourReference::Agreement> const own = AgreementOf(*planes, ours);
    ASSERT_TRUE(own);
    fs::path const peer = folder / "heif-convert.png";
    // The quotes keep paths with spaces whole, and the redirection keeps the tool's messages out
    // of the printed figures.
    std::string const command =
        "heif-convert -q 100 '" + source.string() + "' '" + peer.string() + "' >/dev/null 2>&1";
    // The shell returns a nonzero status when the tool is not installed, which counts as not run.
    // The file must exist as well, since it is read next.
    bool const peerRan = std::system(command.c_str()) == 0 && fs::exists(peer);
    std::optional<ColourReference::Agreement> const theirs =
        peerRan ? AgreementOf(*planes, peer) : std::nullopt;
    std::printf("%-36s ours %s; heif-convert %s\n", GetParam(), Figures(own).c_str(),
                peerRan ? Figures(theirs).c_str() : "(not run)");
    // Both PNGs have already been reduced to figures, so the checks below need nothing from the
    // folder.
    fs::remove_all(folder);
    for (double const bias : own->bias) {
        EXPECT_LT(std::abs(bias), 0.3);
    }
    if (theirs) {
        // Allows 0.05 dB of slack: against a peer at 45.00 dB, 44.95 still passes.
        EXPECT_GE(own->psnr, theirs->psnr - 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ColourAccuracyTests,
                         testing::Values("iphone7.heic", "iphone8plus-portrait-arrow.heic",
                                         "photoprism-iphone_7.heic", "samsung-s22u-motion-photo.heic",
                                         "nokia-autumn-1440x960.heic", "nokia-grid-960x640.heic",
                                         "nokia-overlay-1000x680.heic", "sony-a7siii-10bit-422.hif",
                                         "androidx-sample_still_photo.heic", "rainbow-451x461.heic",
                                         "pug-64x64-thumbnails.heic", "exif-xmp-iptc-64x64.heic",
                                         "rgb8-29x100-padded.heif", "mono-32x32-xmp.heif",
                                         "immich-8bit-sRGB.avif", "libheif-example.avif"),
                         [](testing::TestParamInfo<char const*> const& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "iphone7.heic" becomes "iphone7_heic". Names must stay
                             // distinct after the replacement: two files differing only in
                             // punctuation would collide.
                             std::string name = info.param;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
