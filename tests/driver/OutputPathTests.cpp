/*
 * Checks how an output path and the conversion to run are derived from a source, a destination
 * folder and the two requested formats. The formats are passed by reference and changed: the one
 * that does not apply to the source becomes -1, and an empty path means there is nothing to
 * convert. A table covers the combinations, and two separate tests cover an empty source and the
 * function that considers images only.
 */
#include "HEIC/Converter.hpp"
#include "HEIC/OutputPath.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Marks a format as not requested on the way in, and as not applying on the way out.
constexpr std::int32_t None = -1;
constexpr auto JPEG = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
constexpr auto PNG = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::PNG);
constexpr auto MOV = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::VideoFormat::MOV);
constexpr auto MP4 = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::VideoFormat::MP4);

// The After fields hold what the two formats must be once the call has returned.
struct NamingCase {
    std::string source;
    std::string destination;
    std::int32_t imageFormat;
    std::int32_t videoFormat;
    std::string output;
    std::int32_t imageFormatAfter;
    std::int32_t videoFormatAfter;
};

// Shows source, destination and formats in a failure, since the generated test names carry just an
// index.
void PrintTo(NamingCase const& naming, std::ostream* stream) {
    *stream << naming.source << " into \"" << naming.destination << "\" (" << naming.imageFormat << ", "
            << naming.videoFormat << ")";
}

class OutputNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, NamesTheOutputAndKeepsOnlyTheFormatThatApplies) {
    NamingCase const& naming = GetParam();
    // Copies, because the call overwrites both formats while the table entry is constant.
    std::int32_t imageFormat = naming.imageFormat;
    std::int32_t videoFormat = naming.videoFormat;
    EXPECT_EQ(HEIC::MakeOutputPath(naming.source, naming.destination, imageFormat, videoFormat),
              naming.output);
    EXPECT_EQ(imageFormat, naming.imageFormatAfter);
    EXPECT_EQ(videoFormat, naming.videoFormatAfter);
}

// The first entry asks for JPEG and MOV at once: a HEIC source takes the image format, gets .jpg,
// and its video format becomes None. A MOV source given JPEG and MP4 does the reverse. A trailing
// slash on the destination is not doubled, and an empty destination gives a bare file name. Just
// the last extension is replaced, so photo.tar.heic becomes photo.tar.png.
INSTANTIATE_TEST_SUITE_P(
    OutputPathTests, OutputNaming,
    testing::Values(NamingCase{"/in/IMG_0001.HEIC", "/out", JPEG, MOV, "/out/IMG_0001.jpg", JPEG, None},
                    NamingCase{"/in/IMG_0001.HEIC", "/out/", JPEG, None, "/out/IMG_0001.jpg", JPEG, None},
                    NamingCase{"/in/IMG_0001.HEIC", "", JPEG, None, "IMG_0001.jpg", JPEG, None},
                    NamingCase{"/in/clip.MOV", "/out", JPEG, MP4, "/out/clip.mp4", None, MP4},
                    NamingCase{"/in/clip.mp4", "/out", None, MOV, "/out/clip.mov", None, MOV},
                    // A video with only an image format goes to the image conversion.
                    NamingCase{"/in/clip.mov", "/out", PNG, None, "/out/clip.png", PNG, None},
                    NamingCase{"/in/clip.mov", "/out", None, None, "", None, None},
                    NamingCase{"/in/a.png", "/out", JPEG, MOV, "/out/a.png", JPEG, None},
                    NamingCase{"/in/b.JPEG", "/out", PNG, None, "/out/b.png", PNG, None},
                    NamingCase{"/in/c.hif", "/out", JPEG, None, "/out/c.jpg", JPEG, None},
                    NamingCase{"/in/d.heif", "/out", PNG, None, "/out/d.png", PNG, None},
                    NamingCase{"/in/e.jpg", "/out", JPEG, None, "/out/e.jpg", JPEG, None},
                    NamingCase{"/in/IMG_0001.HEIC", "/out", None, MOV, "", None, None},
                    NamingCase{"/in/notes.txt", "/out", JPEG, MOV, "", None, None},
                    NamingCase{"/in/no-extension", "/out", JPEG, MOV, "", None, None},
                    // A bare file name is converted like any other.
                    NamingCase{"photo.heic", "/out", JPEG, None, "/out/photo.jpg", JPEG, None},
                    NamingCase{"/in/photo.tar.heic", "/out", PNG, None, "/out/photo.tar.png", PNG, None},
                    // Values outside the enumerations convert nothing.
                    NamingCase{"/in/clip.mov", "/out", JPEG, 7, "", None, None},
                    NamingCase{"/in/a.heic", "/out", 5, None, "", None, None}),
    [](testing::TestParamInfo<NamingCase> const& info) { return "case" + std::to_string(info.index); });

TEST(OutputPathTests, EmptySourceIsAnError) {
    std::int32_t imageFormat = JPEG;
    std::int32_t videoFormat = MOV;
    try {
        HEIC::MakeOutputPath("", "/out", imageFormat, videoFormat);
        // Reached only if nothing was thrown. FAIL returns from the test without throwing, so the
        // handler below does not see it.
        FAIL() << "an empty source was named";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "Empty file name");
    }
}

TEST(OutputPathTests, ImageOutputPathIgnoresTheVideoConversion) {
    std::int32_t imageFormat = JPEG;
    // There is no video format to pass, so even a video source gets an image name.
    EXPECT_EQ(HEIC::MakeImageOutputPath("/in/clip.mov", "/tmp", imageFormat), "/tmp/clip.jpg");
    EXPECT_EQ(imageFormat, JPEG);
    // Relies on the format still being JPEG after the call above. A source that cannot be
    // converted gives an empty path and resets the format.
    EXPECT_EQ(HEIC::MakeImageOutputPath("/in/notes.txt", "/tmp", imageFormat), "");
    EXPECT_EQ(imageFormat, None);
}

} // namespace
