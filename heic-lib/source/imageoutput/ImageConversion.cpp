#include "imageoutput/ImageConversion.hpp"

#include "common/SizeText.hpp"

#include "HEIC/File.hpp"
#include "HEIC/ProgressTexts.hpp"
#include "HEIC/Task.hpp"
#include "common/AsciiCase.hpp"
#include "common/FileNotes.hpp"
#include "common/FileTimes.hpp"
#include "exif/ImageMetadata.hpp"
#include "exif/MetadataEditing.hpp"
#include "exif/PictureDescription.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "gainmap/ContainerXmp.hpp"
#include "gainmap/GainMapPicture.hpp"
#include "gainmap/GainMapSource.hpp"
#include "gainmap/StillGainMap.hpp"
#include "gainmap/UltraHdrJpeg.hpp"
#include "hdr/SdrStill.hpp"
#include "imageoutput/CanvasFrame.hpp"
#include "imageoutput/EncoderSettings.hpp"
#include "imageoutput/ImageInputRoutes.hpp"
#include "imageoutput/ImageOutcome.hpp"
#include "imageoutput/JpegHuffmanTables.hpp"
#include "imageoutput/JpegSamples.hpp"
#include "imageoutput/PictureEncoder.hpp"
#include "imageoutput/PngBandWriter.hpp"
#include "items/ItemProperties.hpp"
#include "motionphoto/EmbeddedVideo.hpp"
#include "motionphoto/MotionPhotoVideo.hpp"
#include "pipeline/AuxiliaryImages.hpp"
#include "pipeline/PictureDecoding.hpp"
#include "pipeline/TopLevelPictures.hpp"

#include <ISOBMFF/ISPE.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace HEIC {

namespace {

using ImageFormat = Converter::ConversionParams::ImageFormat;

constexpr std::string_view ConvertingHeic = "Converting HEIC file";

// What is written matches the output's name: a ".png" output (which a PNG source keeps whatever the
// format asked for) holds PNG, a ".jpg" or ".jpeg" one JPEG; other names hold the asked format.
std::int32_t FormatForName(Path const& output, std::int32_t asked) {
    std::string const extension = AsciiLowerCased(output.GetExtension());
    if (extension == "png") {
        return Converter::ConversionParams::png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return Converter::ConversionParams::jpeg;
    }
    return asked;
}

PacketPointer EncodeCanvas(PictureCanvas const& canvas, std::optional<AlphaPlane> const& alpha,
                           EncoderSettings const& settings, Converter::ConversionParams const& params,
                           ThumbnailSize size) {
    auto const [outputWidth, outputHeight] =
        OutputSize(canvas.width, canvas.height, size, params.imageDownscale);
    // A size that rounds to nothing keeps the picture's own, as for the other encoders.
    int const width = static_cast<int>(outputWidth != 0 ? outputWidth : canvas.width);
    int const height = static_cast<int>(outputHeight != 0 ? outputHeight : canvas.height);
    FramePointer const samples = JpegSamples(canvas, alpha, width, height);
    if (!samples) {
        throw std::runtime_error("Could not allocate video frame");
    }
    char const* error = nullptr;
    PacketPointer packet = EncodePicture(
        settings.encoderName, settings.quality, width, height, samples->data[0], samples->data[1],
        samples->data[2], samples->linesize[0], samples->linesize[1], settings.compressionLevel,
        settings.pixelFormat, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, &error);
    if (error != nullptr) {
        throw std::runtime_error(error);
    }
    return packet;
}

PacketPointer EncodeDecodedPicture(DecodedPicture const& picture, EncoderSettings const& settings,
                                   Converter::ConversionParams const& params, ThumbnailSize size) {
    std::optional<AlphaPlane> alpha;
    if (picture.alpha) {
        alpha = AlphaPlane{picture.alpha->planeY, static_cast<int>(picture.alpha->lumaStride),
                           picture.premultiplied};
    }
    return EncodeCanvas(picture.colour, alpha, settings, params, size);
}

// A JPEG of the gain map, composed like the picture, at the same downscale; nothing when it is left out.
PacketPointer EncodeGainMap(std::optional<PictureCanvas> const& canvas, EncoderSettings const& settings,
                            Converter::ConversionParams const& params, std::string const& name) {
    if (!canvas) {
        return nullptr;
    }
    try {
        return EncodeCanvas(*canvas, std::nullopt, settings, params, ThumbnailSize{});
    } catch (std::runtime_error const& error) {
        FileNotes::Add(name, std::string("HDR gain map left out: ") + error.what());
    }
    return nullptr;
}

struct GainMapOutput {
    PacketPointer packet;
    GainMapMetadata metadata;
};

// The gain map JPEG that keeps an HDR still's HDR beside its SDR rendering; nothing without a map.
GainMapOutput EncodeStillGainMap(std::optional<StillGainMap> const& map, EncoderSettings const& settings,
                                 Converter::ConversionParams const& params) {
    if (!map) {
        return {};
    }
    return {EncodeCanvas(map->canvas, std::nullopt, settings, params, ThumbnailSize{}), map->metadata};
}

// The converted video of a motion photo, in its working file, that a JPEG output appends.
struct AppendedVideo {
    Path path;
    MotionPhotoItem item;
};

void ThrowOnWriteFailure(WriteResult const& result) {
    if (!result.Written()) {
        throw std::runtime_error(result.FailureText());
    }
}

std::span<std::uint8_t const> BytesOf(AVPacket const& packet) {
    return {packet.data, static_cast<std::size_t>(packet.size)};
}

// Appends the motion photo's video after the pictures, where the primary's XMP says it is.
void AppendVideo(Path const& path, std::optional<AppendedVideo> const& video) {
    if (!video) {
        return;
    }
    ThrowOnWriteFailure(WriteOutputFile(
        path, [&video](std::FILE* file) { return AppendFileBytes(video->path, 0, video->item.length, file); },
        "ab"));
}

// A JPEG with a gain map is written as an Ultra HDR JPEG, and one with a video as a motion photo. Both
// pictures get their Huffman tables here, once the decoded pictures are gone.
void WriteJpegOutput(Path const& path, PacketPointer packet, ImageMetadata metadata,
                     GainMapOutput const& gainMap, std::optional<AppendedVideo> const& video) {
    std::vector<std::uint8_t> const picture = WithOwnHuffmanTables(BytesOf(*packet));
    packet.reset();
    std::optional<MotionPhotoItem> const motionPhoto =
        video ? std::optional<MotionPhotoItem>(video->item) : std::nullopt;
    if (!gainMap.packet) {
        metadata.xmpPacket = XmpWithContainer(metadata.xmpPacket, {0, motionPhoto});
        ThrowOnWriteFailure(WritePictureWithMetadata(path, picture, true, metadata));
    } else {
        std::vector<std::uint8_t> const gainMapPicture = WithOwnHuffmanTables(BytesOf(*gainMap.packet));
        ThrowOnWriteFailure(WriteOutputFile(path, [&](std::FILE* file) {
            return WriteUltraHdrJpeg(file, {picture.data(), picture.size()}, metadata,
                                     {gainMapPicture.data(), gainMapPicture.size()}, gainMap.metadata,
                                     motionPhoto);
        }));
    }
    AppendVideo(path, video);
}

// A PNG goes straight into its file, converted and compressed a band of rows at a time, so that neither the
// converted picture nor the compressed file is held whole.
void WritePngOutput(Path const& path, DecodedPicture const& picture, EncoderSettings const& settings,
                    Converter::ConversionParams const& params, ThumbnailSize size,
                    ImageMetadata const& metadata) {
    PictureCanvas const& canvas = picture.colour;
    auto const [outputWidth, outputHeight] =
        OutputSize(canvas.width, canvas.height, size, params.imageDownscale);
    FramePointer const frame = WrapCanvas(canvas);
    // Deeper sources keep their precision in 16-bit samples; a monochrome one is stored as grey.
    auto stored = static_cast<AVPixelFormat>(settings.pixelFormat);
    bool const deep = canvas.layout.bitDepth > 8;
    if (deep) {
        stored = SixteenBitForm(
            canvas.monochrome && !picture.alpha && stored == AV_PIX_FMT_RGB24 ? AV_PIX_FMT_GRAY8 : stored);
    }
    AlphaSamples const alpha{picture.alpha ? picture.alpha->planeY : nullptr,
                             picture.alpha ? static_cast<int>(picture.alpha->lumaStride) : 0};
    // A size that rounds to nothing keeps the picture's own, as for the other encoders.
    PngLayout const layout{stored, settings.compressionLevel,
                           static_cast<int>(outputWidth != 0 ? outputWidth : canvas.width),
                           static_cast<int>(outputHeight != 0 ? outputHeight : canvas.height)};
    ThrowOnWriteFailure(WriteOutputFile(path, [&](std::FILE* file) {
        return WritePngInBands(
            *frame, alpha, picture.premultiplied, layout, metadata,
            [file](std::span<std::uint8_t const> bytes) {
                return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            },
            SitingOfCanvas(canvas));
    }));
}

// What the output says of the decoded pixels: the source's own profile (if any) described its HDR coding,
// while pixels rendered from HDR are sRGB; the orientation is the one the pixels are stored in; a JPEG
// leaves out what its segments cannot hold.
void SettleMetadata(ImageMetadata& metadata, bool renderedFromHdr, bool storedOrientation, bool jpeg,
                    std::string const& name) {
    // The writers add back the gain map and video that the output holds.
    metadata.xmpPacket = XmpPacketWithoutContainerClaims(metadata.xmpPacket);
    if (renderedFromHdr) {
        metadata.iccProfile = SrgbProfile();
    }
    AlignOrientation(metadata, !storedOrientation);
    if (jpeg) {
        LeaveOutOversizedMetadata(metadata, name);
    }
}

// The item's picture as a JPEG at output, with its gain map when it has one, or, for an HDR picture
// rendered as SDR, with a gain map back to its HDR when HDR is kept. One decoded picture is held at a time,
// and the file is written once both are gone. True when the pixels were rendered from HDR and their HDR was
// not kept.
bool ConvertToJpeg(File const& file, Path const& input, TemporaryOutput& output, std::uint32_t itemID,
                   Converter::ConversionParams const& params, ThumbnailSize size, ImageMetadata& metadata,
                   std::optional<AppendedVideo> const& video) {
    std::string const name = input.GetName();
    // The stored pixels are kept when the EXIF block tells viewers how to turn them.
    bool const storedOrientation = metadata.exifOrientation;
    // Thumbnails are SDR pictures only.
    std::optional<GainMapSource> const gainMapSource =
        params.keepHDR && size.enabled != 1 ? FindGainMap(file, itemID, name) : std::nullopt;
    PacketPointer packet;
    bool renderedFromHdr = false;
    ImageGeometry geometry;
    {
        DecodedPicture const picture = DecodeImageItem(file, itemID, storedOrientation);
        EncoderSettings const settings = *ImageEncoderSettings(params, picture.alpha.has_value());
        if (picture.alpha) {
            FileNotes::Add(name, "JPEG keeps no alpha: the picture is composed over white");
        }
        packet = EncodeDecodedPicture(picture, settings, params, size);
        renderedFromHdr = picture.colour.renderedFromHdr;
        geometry = picture.geometry;
    }
    // The gain map is decoded (for an HDR still, its HDR again) and encoded once the picture is gone, each
    // step with the free cores to itself. It is a grey picture, encoded as an opaque one.
    EncoderSettings const opaque = *ImageEncoderSettings(params, false);
    GainMapOutput gainMap;
    if (renderedFromHdr && params.keepHDR && size.enabled != 1) {
        gainMap =
            EncodeStillGainMap(ComputeStillGainMap(file, itemID, storedOrientation, name), opaque, params);
    } else if (gainMapSource) {
        gainMap.packet =
            EncodeGainMap(ComposeGainMap(file, *gainMapSource, geometry, name), opaque, params, name);
        gainMap.metadata = gainMapSource->metadata;
    }
    SettleMetadata(metadata, renderedFromHdr, storedOrientation, true, name);
    bool const keptHdr = gainMap.packet != nullptr;
    WriteJpegOutput(output.GetTemporaryPath(), std::move(packet), metadata, gainMap, video);
    return renderedFromHdr && !keptHdr;
}

// The item's picture as a PNG (or, for a format without an encoder, nothing) at output, upright, since PNG
// viewers do not all read orientation, and SDR only. True when the pixels were rendered from HDR.
bool ConvertToPng(File const& file, Path const& input, TemporaryOutput& output, std::uint32_t itemID,
                  Converter::ConversionParams const& params, ThumbnailSize size, ImageMetadata& metadata) {
    DecodedPicture const picture = DecodeImageItem(file, itemID, false);
    std::optional<EncoderSettings> const settings = ImageEncoderSettings(params, picture.alpha.has_value());
    if (!settings) {
        throw std::runtime_error("Unsupported conversion format");
    }
    SettleMetadata(metadata, picture.colour.renderedFromHdr, false, false, input.GetName());
    WritePngOutput(output.GetTemporaryPath(), picture, *settings, params, size, metadata);
    return picture.colour.renderedFromHdr;
}

// The video of a motion photo that goes along with the primary picture's output.
struct MotionVideo {
    EmbeddedVideo video;
    std::optional<std::int64_t> presentationTimestampUs;
    MotionVideoOutput output;
};

std::optional<MotionVideo> MotionVideoOf(File const& file, Path const& input, std::uint32_t itemID,
                                         Converter::ConversionParams const& params, ThumbnailSize size,
                                         MotionVideoOutput const& output) {
    if (!params.keepMotionVideo || size.enabled != 0) {
        return std::nullopt;
    }
    // Read whether EXIF data is kept or not: the video's frame time is part of the motion photo.
    std::vector<std::uint8_t> const packet = XmpPacketOfPicture(file, itemID);
    std::string const xmp(packet.begin(), packet.end());
    std::optional<EmbeddedVideo> const video = FindEmbeddedVideo(input, xmp);
    if (!video) {
        return std::nullopt;
    }
    Task::Log(input.GetName() + " - motion photo video of " + std::to_string(video->length) + " bytes");
    return MotionVideo{*video, PresentationTimestampOf(xmp), output};
}

void LeaveOutVideo(Path const& input, std::string const& why, std::string& note) {
    FileNotes::Add(input.GetName(), "motion photo video left out: " + why);
    note = ProgressTexts::motionVideoLeftOutNote;
}

// The motion photo's video as the H.264 MP4 that a JPEG output appends, converted into working; nothing,
// with the note saying so, when it cannot be converted: the picture is still written.
std::optional<AppendedVideo> VideoToAppend(ProgressSink& progress, Path const& input,
                                           TemporaryOutput const& working, MotionVideo const& motion,
                                           Converter::ConversionParams const& params, std::string& note) {
    Path const& path = working.GetTemporaryPath();
    try {
        ConvertMotionVideo(progress, input, motion.video, path, params, Converter::ConversionParams::mp4);
        return AppendedVideo{path,
                             {std::filesystem::file_size(path.GetPath()), motion.presentationTimestampUs}};
    } catch (std::runtime_error const& error) {
        LeaveOutVideo(input, error.what(), note);
    }
    return std::nullopt;
}

// A PNG cannot hold the video: it becomes a movie of the chosen video format beside the picture, with
// the source's times. The note says when it is left out.
void WriteVideoBeside(ProgressSink& progress, Path const& input, TemporaryOutput const& output,
                      MotionVideo const& motion, Converter::ConversionParams const& params,
                      std::string& note) {
    if (motion.output.videoFormat == Converter::ConversionParams::none) {
        return LeaveOutVideo(input, "no video format is chosen", note);
    }
    try {
        TemporaryOutput beside(Path(motion.output.PathBeside(output.GetFinalPath())),
                               output.GetSourceTimes());
        ConvertMotionVideo(progress, input, motion.video, beside.GetTemporaryPath(), params,
                           motion.output.videoFormat);
        beside.Commit();
        Task::Log(input.GetName() + " - motion photo video written to " + beside.GetFinalPath().GetPath());
    } catch (std::runtime_error const& error) {
        LeaveOutVideo(input, error.what(), note);
    }
}

// Depth maps and portrait mattes have no place in a JPEG or a PNG: the file's notes say they were left out.
void NoteAuxiliaryImagesLeftOut(File const& file, std::uint32_t itemID, std::string const& name) {
    for (std::string const& type : AuxiliaryTypesOf(file, itemID)) {
        if (type == "urn:mpeg:hevc:2015:auxid:2" || type.find("depth") != std::string::npos) {
            FileNotes::Add(name, "Depth map not kept");
        } else if (type.find("matte") != std::string::npos) {
            FileNotes::Add(name, "Portrait matte not kept");
        }
    }
}

// One picture of the file into output; increment is its share of the file's progress, reported with
// status. A motion photo's video goes with it when motion is given. True when its pixels were rendered
// from HDR.
bool ConvertPicture(ProgressSink& progress, File const& file, Path const& input, TemporaryOutput& output,
                    std::uint32_t itemID, Converter::ConversionParams const& params, ThumbnailSize size,
                    double increment, std::string_view status,
                    std::optional<MotionVideo> const& motion = std::nullopt) {
    std::string const name = input.GetName();
    Task::Log(name + " - extracting item ID " + std::to_string(itemID) + " of type `" +
              file.GetItemType(itemID) + "`");
    if (itemID == 0) {
        throw std::runtime_error("Bad item ID");
    }
    std::shared_ptr<ISOBMFF::ISPE> const extent =
        FirstProperty<ISOBMFF::ISPE>(file.GetItemProperties(itemID));
    std::uint32_t const width = extent ? extent->GetDisplayWidth() : 0;
    std::uint32_t const height = extent ? extent->GetDisplayHeight() : 0;
    Task::Log("Image size is " + SizeText(width, height) + " pixels");
    ImageMetadata metadata = GatherImageMetadata(file, itemID, params.keepEXIF, name);
    NoteAuxiliaryImagesLeftOut(file, itemID, name);
    std::string note;
    bool renderedFromHdr = false;
    if (static_cast<ImageFormat>(params.imageFormat) == ImageFormat::JPEG) {
        // The converted video's working file, beside the output and removed with this scope.
        std::optional<TemporaryOutput> working;
        std::optional<AppendedVideo> video;
        if (motion) {
            working.emplace(Path(output.GetFinalPath().GetPath() + ".mp4"));
            video = VideoToAppend(progress, input, *working, *motion, params, note);
        }
        renderedFromHdr = ConvertToJpeg(file, input, output, itemID, params, size, metadata, video);
    } else {
        renderedFromHdr = ConvertToPng(file, input, output, itemID, params, size, metadata);
        if (motion) {
            WriteVideoBeside(progress, input, output, *motion, params, note);
        }
    }
    FinishImageOutput(
        progress, input, output, increment,
        std::string(renderedFromHdr ? ProgressTexts::hdrConversionNote : std::string_view{}) + note, status);
    return renderedFromHdr;
}

// Picture number `number` (2, 3, ...) of the file at the output otherPictures names for it, with the
// primary output's source times; a failure is told under that output's name.
bool ConvertOtherPicture(ProgressSink& progress, File const& file, Path const& input,
                         TemporaryOutput const& primaryOutput, std::uint32_t itemID, Path const& target,
                         Converter::ConversionParams const& params, ThumbnailSize size, double increment) {
    try {
        TemporaryOutput output(target, primaryOutput.GetSourceTimes());
        return ConvertPicture(progress, file, input, output, itemID, params, size, increment, ConvertingHeic);
    } catch (std::exception const& error) {
        throw std::runtime_error(target.GetName() + ": " + error.what());
    }
}

// The note of a file of several pictures, after its one success: the HDR note when any was rendered from
// HDR, then the outputs of the other pictures, so the file's line tells where they went.
std::string SeveralPicturesNote(bool renderedFromHdr, std::vector<std::string> const& otherOutputs) {
    std::string note(renderedFromHdr ? ProgressTexts::hdrConversionNote : std::string_view{});
    for (std::size_t i = 0; i < otherOutputs.size(); ++i) {
        note += (i == 0 ? " (also " : i + 1 == otherOutputs.size() ? " and " : ", ") + otherOutputs[i];
    }
    return otherOutputs.empty() ? note : note + ")";
}

// The picture the getter picks, then, when otherPictures names their outputs, the file's other top-level
// pictures in item order, each with its share of the file's progress. A file of one picture reports its
// success with that picture; a file of several reports one success once all are written, naming the other
// outputs, so that front ends count files, not pictures. A picture that fails does not keep the others
// from being converted; the first failure is thrown once all have been tried.
void ConvertHeicInput(ProgressSink& progress, File const& file, Path const& input, TemporaryOutput& output,
                      ItemIDGetter const& getter, Converter::ConversionParams const& params,
                      ThumbnailSize size, OtherPictureOutput const& otherPictures,
                      MotionVideoOutput const& motionVideo) {
    if (!getter) {
        throw std::runtime_error("Item ID getter not provided");
    }
    if (file.HoldsPictureSequence()) {
        FileNotes::Add(input.GetName(), "The picture sequence (animation or burst) is left out: its still "
                                        "picture is converted");
    }
    std::vector<std::uint32_t> pictures{getter(file)};
    if (otherPictures) {
        for (std::uint32_t const picture : TopLevelPictures(file)) {
            if (picture != pictures.front()) {
                pictures.push_back(picture);
            }
        }
    }
    if (pictures.size() == 1) {
        ConvertPicture(progress, file, input, output, pictures[0], params, size, 100,
                       ProgressTexts::imageSucceeded,
                       MotionVideoOf(file, input, pictures[0], params, size, motionVideo));
        return;
    }
    double const share = 100.0 / static_cast<double>(pictures.size());
    std::exception_ptr failure;
    bool renderedFromHdr = false;
    std::vector<std::string> otherOutputs;
    for (std::size_t index = 0; index < pictures.size() && (index == 0 || !progress.IsCancelled()); ++index) {
        try {
            if (index == 0) {
                // What the other pictures' shares leave, so that the file's progress adds up to 100.
                renderedFromHdr =
                    ConvertPicture(progress, file, input, output, pictures[0], params, size,
                                   100.0 - share * static_cast<double>(pictures.size() - 1), ConvertingHeic,
                                   MotionVideoOf(file, input, pictures[0], params, size, motionVideo));
            } else {
                Path const target = otherPictures(static_cast<unsigned>(index + 1));
                renderedFromHdr = ConvertOtherPicture(progress, file, input, output, pictures[index], target,
                                                      params, size, share) ||
                                  renderedFromHdr;
                otherOutputs.push_back(target.GetName());
            }
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    progress.ReportProgress(0, ProgressTexts::Message(input.GetName(), ProgressTexts::imageSucceeded) +
                                   SeveralPicturesNote(renderedFromHdr, otherOutputs));
}

} // namespace

Path ConvertImage(ProgressSink& progress, Path const& input, Path const& output, ItemIDGetter const& getter,
                  Converter::ConversionParams params, ThumbnailSize size,
                  OtherPictureOutput const& otherPictures, MotionVideoOutput const& motionVideo) {
    if (static_cast<ImageFormat>(params.imageFormat) == ImageFormat::None) {
        throw std::runtime_error("Cannot convert image " + input.GetPath());
    }
    params.imageFormat = FormatForName(output, params.imageFormat);
    progress.ReportProgress(0, ProgressTexts::Message(input.GetName(), ConvertingHeic));
    // Read before anything reads the input, so that the output takes the times the source had.
    FileTimes const sourceTimes = FileTimes::Of(input);
    File const file(input);
    TemporaryOutput target(output, sourceTimes);
    if (file.IsJPEG()) {
        ConvertJpegInput(progress, input, target, params, size);
    } else if (file.IsPNG()) {
        ConvertPngInput(progress, input, target, params, size);
    } else {
        ConvertHeicInput(progress, file, input, target, getter, params, size, otherPictures, motionVideo);
    }
    return output;
}

} // namespace HEIC
