#include "imageoutput/ImageInputRoutes.hpp"

#include "HEIC/ProgressTexts.hpp"
#include "common/FileNotes.hpp"
#include "exif/ImageMetadata.hpp"
#include "exif/JpegData.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "exif/MetadataEditing.hpp"
#include "ffmpeg/FilterTexts.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/JpegEncoding.hpp"
#include "imageoutput/JpegHuffmanTables.hpp"
#include "imageoutput/RawPictureFile.hpp"
#include "pipeline/ImageAssembly.hpp"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;

constexpr std::string_view JpegInputFailed = ProgressTexts::jpegInputFailed;
constexpr std::string_view PngInputFailed = ProgressTexts::imageFailed;

ImageFormat FormatOf(Converter::ConversionParams const& params) {
    return static_cast<ImageFormat>(params.imageFormat);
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
        // The engine hands over the samples a JPEG stores, which libjpeg then codes (CodeAsJpeg). The raw
        // file's header names the picture's size, which is known once the filters have given the picture.
        options.videoEncoder = "rawvideo";
        options.encoderPixelFormat = AV_PIX_FMT_YUVJ420P;
        options.deferHeader = 1;
        break;
    case ImageFormat::PNG:
        options.videoEncoder = "png";
        // The same settings as for HEIC inputs.
        options.encoderPixelFormat = PngPixelFormat(params.imageQuality, false);
        options.compressionLevel = pngCompressionLevel;
        break;
    default:
        options.videoEncoder = "null";
        break;
    }
    return options;
}

// A JPEG source with a JFIF marker keeps one when it is re-encoded.
bool HasJfifMarker(JpegData const* source) {
    return source &&
           std::any_of(source->segments.begin(), source->segments.end(), [](JpegSegment const& segment) {
               return segment.marker == 0xFFE0 && segment.length >= 7 &&
                      std::equal(segment.payload, segment.payload + 5, "JFIF");
           });
}

// The raw picture of samples as a JPEG at the asked quality, into encoded. The engine's raw NUT file keeps no
// colour range: the samples are full-range, as asked for. Throws when the samples cannot be read or coded.
bool CodeAsJpeg(Path const& samples, Path const& encoded, Converter::ConversionParams const& params,
                bool jfif) {
    // The samples are gone before the Huffman tables are made.
    std::vector<std::uint8_t> const coded =
        EncodeJpeg(*ReadRawPicture(samples), ImageEncoderSettings(params)->quality, jfif);
    std::vector<std::uint8_t> const jpeg = WithOwnHuffmanTables(coded);
    return WriteOutputFile(encoded,
                           [&jpeg](std::FILE* file) {
                               return std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
                           })
        .Written();
}

// The input re-encoded into output's working file by the engine, which writes a PNG itself; for a JPEG it
// writes the samples, as raw video in a working file of their own beside the output, and a JPEG gets a JFIF
// marker when jfif says so. False on failure.
bool TranscodePicture(Path const& input, TemporaryOutput const& output, TranscodeOptions const& options,
                      Converter::ConversionParams const& params, bool jfif) {
    Path const& encoded = output.GetTemporaryPath();
    if (FormatOf(params) != ImageFormat::JPEG) {
        return !Transcode(input.GetPath().c_str(), encoded.GetPath().c_str(), nullptr, nullptr, options);
    }
    TemporaryOutput const samples(Path(output.GetFinalPath().GetPath() + ".nut"));
    Path const& raw = samples.GetTemporaryPath();
    if (Transcode(input.GetPath().c_str(), raw.GetPath().c_str(), nullptr, nullptr, options)) {
        return false;
    }
    try {
        return CodeAsJpeg(raw, encoded, params, jfif);
    } catch (std::runtime_error const&) {
        return false;
    }
}

// The bound a downscaled picture is fitted into, the size the HEIC route gives the same picture: the
// stored size, turned upright, divided by 2^(downscale / 2) on each side. No bound without a downscale or
// a size to start from.
ThumbnailSize DownscaleBound(JpegData const* source, bool transposed, float downscale) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> const stored =
        source ? GetJpegPictureSize(*source) : std::nullopt;
    if (downscale <= 0 || !stored || stored->first == 0 || stored->second == 0) {
        return {};
    }
    auto const [width, height] = transposed ? std::pair{stored->second, stored->first} : *stored;
    auto const [boundWidth, boundHeight] = OutputSize(width, height, {}, downscale);
    return {1, std::max(boundWidth, 1u), std::max(boundHeight, 1u)};
}

// The re-encoded file gets the source's ICC profile and, when kept, its EXIF and XMP, stating the
// upright orientation its pixels now have and none of the gain map or video that followed the source's
// picture, which the re-encoded file does not hold.
bool AttachSourceMetadata(Path const& input, Path const& encoded, JpegData const* source,
                          Converter::ConversionParams const& params) {
    if (!source) {
        return true;
    }
    std::ifstream stream(encoded.GetPath(), std::ios::binary);
    if (!stream) {
        return false;
    }
    std::vector<std::uint8_t> const picture(std::istreambuf_iterator<char>(stream), {});
    bool const jpeg = FormatOf(params) == ImageFormat::JPEG;
    ImageMetadata metadata = MetadataOfJpeg(*source, params.keepEXIF);
    metadata.xmpPacket = XmpPacketWithoutContainerClaims(metadata.xmpPacket);
    AlignOrientation(metadata, true);
    if (jpeg) {
        LeaveOutOversizedMetadata(metadata, input.GetName());
    }
    return WritePictureWithMetadata(encoded, picture, jpeg, metadata).Written();
}

// A re-encoded JPEG holds its picture alone: what the source announces after its picture is left out.
void NoteWhatFollowedThePicture(Path const& input, JpegData const* source) {
    if (!source) {
        return;
    }
    ContainerClaims const claims = ContainerClaimsOf(MetadataOfJpeg(*source, true).xmpPacket);
    if (claims.gainMap) {
        FileNotes::Add(input.GetName(), "HDR gain map left out: the JPEG picture is re-encoded");
    }
    if (claims.motionPhotoVideo) {
        FileNotes::Add(input.GetName(), "motion photo video left out: the JPEG picture is re-encoded");
    }
}

bool Reencode(Path const& input, TemporaryOutput& output, Converter::ConversionParams const& params,
              ThumbnailSize size, std::optional<int> orientation) {
    try {
        JpegPointer const source = ReadJpegFile(input.GetPath());
        int const turn = orientation ? *orientation : source ? GetJpegOrientation(*source) : 0;
        bool const transposed = MakeJpegInputFilters(turn, {}).transposed;
        ThumbnailSize const bound =
            size.enabled != 0 ? size : DownscaleBound(source.get(), transposed, params.imageDownscale);
        JpegInputFilters const filters = MakeJpegInputFilters(turn, bound);
        TranscodeOptions const options = JpegInputTranscodeOptions(
            params, filters.description.empty() ? nullptr : filters.description.c_str(), filters.transposed);
        bool const written = TranscodePicture(input, output, options, params, HasJfifMarker(source.get())) &&
                             AttachSourceMetadata(input, output.GetTemporaryPath(), source.get(), params);
        if (written) {
            NoteWhatFollowedThePicture(input, source.get());
        }
        return written;
    } catch (std::exception const&) {
        return false;
    }
}

void ReencodeJpeg(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                  Converter::ConversionParams const& params, ThumbnailSize size,
                  std::optional<int> orientation) {
    if (!Reencode(input, output, params, size, orientation)) {
        FailImageOutput(progress, input, JpegInputFailed, "Could not re-encode the JPEG picture");
    }
    FinishImageOutput(progress, input, output);
}

// The same JPEG without the segments that go with EXIF data (EXIF, XMP and the IPTC of the Photoshop
// resources, as every other route leaves them out): no byte of the picture changes.
void RewriteWithoutExif(ProgressSink& progress, Path const& input, TemporaryOutput& output, JpegData& jpeg) {
    std::erase_if(jpeg.segments, IsKeptWithExif);
    WriteResult const result = WriteOutputFile(output.GetTemporaryPath(), [&](std::FILE* file) {
        return WriteJpeg(file, jpeg, nullptr, nullptr, 0);
    });
    if (!result.Written()) {
        FailImageOutput(progress, input, JpegInputFailed, result.FailureText());
    }
    FinishImageOutput(progress, input, output);
}

void CopyInput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
               std::string_view failedStatus, std::string const& message) {
    if (!input.CopyTo(output.GetTemporaryPath())) {
        FailImageOutput(progress, input, failedStatus, message);
    }
    FinishImageOutput(progress, input, output);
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

void ConvertJpegInput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                      Converter::ConversionParams const& params, ThumbnailSize size) {
    bool const direct = FormatOf(params) == ImageFormat::JPEG && size.enabled == 0 &&
                        params.imageQuality >= 91 && params.imageDownscale <= 0;
    if (!direct) {
        return ReencodeJpeg(progress, input, output, params, size, std::nullopt);
    }
    if (params.keepEXIF) {
        return CopyInput(progress, input, output, JpegInputFailed, "Could not copy the JPEG file");
    }
    JpegPointer const jpeg = ReadJpegFile(input.GetPath());
    if (!jpeg) {
        return ReencodeJpeg(progress, input, output, params, size, std::nullopt);
    }
    int const orientation = GetJpegOrientation(*jpeg);
    if (orientation == -1) {
        return RewriteWithoutExif(progress, input, output, *jpeg);
    }
    ReencodeJpeg(progress, input, output, params, size, orientation);
}

void ConvertPngInput(ProgressSink& progress, Path const& input, TemporaryOutput& output,
                     Converter::ConversionParams const& params, ThumbnailSize size) {
    if (FormatOf(params) == ImageFormat::PNG && size.enabled == 0) {
        return CopyInput(progress, input, output, PngInputFailed, "Could not copy the PNG file");
    }
    std::string const filter = size.enabled != 0 ? MakeScaleFilter(size.width, size.height, false) : "";
    if (!TranscodePicture(input, output,
                          PngInputTranscodeOptions(params, filter.empty() ? nullptr : filter.c_str()), params,
                          false)) {
        FailImageOutput(progress, input, PngInputFailed, "Could not re-encode the PNG picture");
    }
    FinishImageOutput(progress, input, output);
}

} // namespace HEIC
