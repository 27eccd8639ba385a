#include "imageoutput/ImageInputRoutes.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "exif/JpegData.hpp"
#include "pipeline/ImageAssembly.hpp"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <optional>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;

constexpr std::string_view JpegInputFailed = ProgressTexts::jpegInputFailed;
constexpr std::string_view PngInputFailed = ProgressTexts::imageFailed;
constexpr int PngCompressionLevel = 3;

ImageFormat FormatOf(Converter::ConversionParams const& params) {
    return static_cast<ImageFormat>(params.imageFormat);
}

// A palette below quality 51, 24-bit colour from there on, as for HEIC inputs.
int PngPixelFormat(Converter::ConversionParams const& params) {
    return params.imageQuality < 51 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB24;
}

// What the two re-encode routes share: one still picture read by the image demuxer, filtered, no audio,
// written by the encoder of the asked format.
TranscodeOptions StillPictureOptions(AVCodecID codec, char const* filter,
                                     Converter::ConversionParams const& params) {
    TranscodeOptions options;
    options.inputFormat = "image2";
    options.inputCodecIds = {codec, 0, 0, 0};
    options.useFilters = 1;
    options.videoFilter = filter;
    options.audioEncoder = "null";
    options.restartsLeft = 1;
    switch (FormatOf(params)) {
    case ImageFormat::JPEG:
        options.videoEncoder = "mjpeg";
        options.qualityCompression = static_cast<float>(params.imageQuality) * 0.01f;
        break;
    case ImageFormat::PNG:
        options.videoEncoder = "png";
        options.encoderPixelFormat = PngPixelFormat(params);
        options.compressionLevel = PngCompressionLevel;
        break;
    default:
        options.videoEncoder = "null";
        break;
    }
    return options;
}

int OrientationOfFile(Path const& input) {
    JpegPointer const jpeg = ReadJpegFile(input.GetPath());
    return jpeg ? GetJpegOrientation(*jpeg) : 0;
}

bool Reencode(Path const& input, TemporaryOutput& output, Converter::ConversionParams const& params,
              ThumbnailSize size, std::optional<int> orientation) {
    try {
        JpegInputFilters const filters =
            MakeJpegInputFilters(orientation ? *orientation : OrientationOfFile(input), size);
        TranscodeOptions const options = JpegInputTranscodeOptions(
            params, filters.description.empty() ? nullptr : filters.description.c_str(), filters.transposed);
        return !Transcode(input.GetPath().c_str(), output.GetTemporaryPath().GetPath().c_str(), nullptr,
                          nullptr, options);
    } catch (std::exception const&) {
        return false;
    }
}

void ReencodeJpeg(Converter::IMPL& converter, Path const& input, TemporaryOutput& output,
                  Converter::ConversionParams const& params, ThumbnailSize size,
                  std::optional<int> orientation) {
    if (!Reencode(input, output, params, size, orientation)) {
        FailImageOutput(converter, input, JpegInputFailed, "Could not re-encode the JPEG picture");
    }
    FinishImageOutput(converter, input, output);
}

// The same JPEG without its Exif segment: no byte of the picture changes.
void RewriteWithoutExif(Converter::IMPL& converter, Path const& input, TemporaryOutput& output,
                        JpegData& jpeg) {
    int const exif = FindExifSegment(jpeg);
    if (exif >= 0) {
        jpeg.segments.erase(jpeg.segments.begin() + exif);
    }
    switch (WriteOutputFile(output.GetTemporaryPath(),
                            [&](std::FILE* file) { return WriteJpeg(file, jpeg, nullptr, nullptr, 0); })) {
    case WriteResult::CannotOpen:
        FailImageOutput(converter, input, JpegInputFailed, "Could not open output file");
    case WriteResult::Failed:
        FailImageOutput(converter, input, JpegInputFailed, "Could not write output file");
    case WriteResult::Written:
        break;
    }
    FinishImageOutput(converter, input, output);
}

void CopyInput(Converter::IMPL& converter, Path const& input, TemporaryOutput& output,
               std::string_view failedStatus, std::string const& message) {
    if (!input.CopyTo(output.GetTemporaryPath())) {
        FailImageOutput(converter, input, failedStatus, message);
    }
    FinishImageOutput(converter, input, output);
}

} // namespace

JpegInputFilters MakeJpegInputFilters(int orientation, ThumbnailSize size) {
    JpegInputFilters filters;
    std::vector<std::string> texts = RotationFilters(orientation);
    for (std::string const& text : texts) {
        filters.transposed = filters.transposed || text.starts_with("transpose=");
    }
    if (size.enabled != 0) {
        texts.push_back(MakeScaleFilter(size.width, size.height, true));
    }
    for (std::string const& text : texts) {
        filters.description += (filters.description.empty() ? "" : ", ") + text;
    }
    return filters;
}

TranscodeOptions JpegInputTranscodeOptions(Converter::ConversionParams const& params, char const* filter,
                                           bool swapDimensions) {
    TranscodeOptions options = StillPictureOptions(AV_CODEC_ID_MJPEG, filter, params);
    options.swapDimensions = swapDimensions ? 1 : 0;
    return options;
}

TranscodeOptions PngInputTranscodeOptions(Converter::ConversionParams const& params, char const* filter) {
    return StillPictureOptions(AV_CODEC_ID_PNG, filter, params);
}

void ConvertJpegInput(Converter::IMPL& converter, Path const& input, TemporaryOutput& output,
                      Converter::ConversionParams const& params, ThumbnailSize size) {
    bool const direct =
        FormatOf(params) == ImageFormat::JPEG && size.enabled == 0 && params.imageQuality >= 91;
    if (!direct) {
        return ReencodeJpeg(converter, input, output, params, size, std::nullopt);
    }
    if (params.keepEXIF) {
        return CopyInput(converter, input, output, JpegInputFailed, "Could not copy the JPEG file");
    }
    JpegPointer const jpeg = ReadJpegFile(input.GetPath());
    if (!jpeg) {
        return ReencodeJpeg(converter, input, output, params, size, std::nullopt);
    }
    int const orientation = GetJpegOrientation(*jpeg);
    if (orientation == -1) {
        return RewriteWithoutExif(converter, input, output, *jpeg);
    }
    ReencodeJpeg(converter, input, output, params, size, orientation);
}

void ConvertPngInput(Converter::IMPL& converter, Path const& input, TemporaryOutput& output,
                     Converter::ConversionParams const& params, ThumbnailSize size) {
    if (FormatOf(params) == ImageFormat::PNG && size.enabled == 0) {
        return CopyInput(converter, input, output, PngInputFailed, "Could not copy the PNG file");
    }
    std::string const filter = size.enabled != 0 ? MakeScaleFilter(size.width, size.height, false) : "";
    if (Transcode(input.GetPath().c_str(), output.GetTemporaryPath().GetPath().c_str(), nullptr, nullptr,
                  PngInputTranscodeOptions(params, filter.empty() ? nullptr : filter.c_str()))) {
        FailImageOutput(converter, input, PngInputFailed, "Could not re-encode the PNG picture");
    }
    FinishImageOutput(converter, input, output);
}

} // namespace HEIC
