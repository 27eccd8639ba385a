/*
 * Builds the output path for a source file from its extension and the wanted image and video
 * formats. ClassifySource picks the new extension and sets the format that does not apply to None,
 * so after the call the two format arguments tell the caller which kind of conversion to run. An
 * empty result goes with both formats set to None and means the file is not to be converted.
 */
#include "HEIC/OutputPath.hpp"

#include "HEIC/Converter.hpp"

#include "common/AsciiCase.hpp"

#include <algorithm>
#include <stdexcept>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;
using VideoFormat = Converter::ConversionParams::VideoFormat;

constexpr std::int32_t None = Converter::ConversionParams::none;

bool Is(std::int32_t format, ImageFormat wanted) {
    return format == static_cast<std::int32_t>(wanted);
}
bool Is(std::int32_t format, VideoFormat wanted) {
    return format == static_cast<std::int32_t>(wanted);
}

// The candidates are in lower case and have no dot; the comparison is exact, so the extension must
// be lowered first.
bool IsOneOf(std::string const& extension, std::initializer_list<char const*> extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](char const* candidate) { return extension == candidate; });
}

std::string ImageExtension(std::int32_t imageFormat) {
    if (Is(imageFormat, ImageFormat::JPEG)) {
        return ".jpg";
    }
    return Is(imageFormat, ImageFormat::PNG) ? ".png" : "";
}

std::string VideoExtension(std::int32_t videoFormat) {
    if (Is(videoFormat, VideoFormat::MOV)) {
        return ".mov";
    }
    return Is(videoFormat, VideoFormat::MP4) ? ".mp4" : "";
}

// The new extension for the source, or the empty text when no conversion applies; adjusts the formats.
std::string ClassifySource(std::string const& extension, std::int32_t& imageFormat,
                           std::int32_t& videoFormat) {
    // For a video source the video format wins when both are set, and the image format is cleared.
    // With no video format, the source gets an image extension instead: "mov" with JPEG gives
    // ".jpg".
    if (IsOneOf(extension, {"mov", "mp4"})) {
        if (videoFormat != None) {
            imageFormat = None;
            return VideoExtension(videoFormat);
        }
        return ImageExtension(imageFormat);
    }
    if (IsOneOf(extension, {"heic", "heif", "hif", "avif", "jpg", "jpeg", "png"}) && imageFormat != None) {
        videoFormat = None;
        // A PNG source stays PNG whatever the chosen image format.
        return extension == "png" ? ".png" : ImageExtension(imageFormat);
    }
    return {};
}

// Puts exactly one slash between the parts when neither brings its own: "/out" and "a.jpg" give
// "/out/a.jpg", as do "/out/" and "a.jpg". An empty destination leaves the bare file name, which
// is a relative path.
std::string Join(std::string const& destination, std::string const& fileName) {
    if (destination.empty()) {
        return fileName;
    }
    if (fileName.empty()) {
        return destination;
    }
    if (destination.back() == '/' || fileName.front() == '/') {
        return destination + fileName;
    }
    return destination + "/" + fileName;
}

} // namespace

// Both formats are read and written, so a caller going through many files must pass fresh copies
// for each one, or the None set for one file would carry over to the next.
std::string MakeOutputPath(std::string const& source, std::string const& destination,
                           std::int32_t& imageFormat, std::int32_t& videoFormat) {
    if (source.empty()) {
        throw std::runtime_error("Empty file name");
    }
    Path const sourcePath(source);
    std::string const extension = sourcePath.GetExtension();
    std::string const newExtension = ClassifySource(AsciiLowerCased(extension), imageFormat, videoFormat);
    if (newExtension.empty()) {
        // Also covers format values outside the enumerations: without an output nothing is converted.
        imageFormat = None;
        videoFormat = None;
        return {};
    }
    std::string const name = sourcePath.GetName();
    // Only a known extension gets this far, so it is not empty and the subtraction cannot wrap.
    // "IMG_1.HEIC" has 10 characters; less 4 and the dot, 5 remain: "IMG_1". The length is the
    // same for the original and the lowered extension.
    std::string const stem = name.substr(0, name.size() - extension.size() - 1);
    return Join(destination, stem + newExtension);
}

// With the video format fixed at None, a "mov" or "mp4" source gets an image path or none, never a
// video path.
std::string MakeImageOutputPath(std::string const& source, std::string const& destination,
                                std::int32_t& imageFormat) {
    std::int32_t videoFormat = None;
    return MakeOutputPath(source, destination, imageFormat, videoFormat);
}

} // namespace HEIC
