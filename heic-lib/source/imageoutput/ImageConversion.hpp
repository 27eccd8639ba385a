#pragma once

#include "HEIC/Converter.hpp"
#include "HEIC/ItemIDGetter.hpp"
#include "HEIC/Path.hpp"
#include "HEIC/ThumbnailSize.hpp"
#include "common/ProgressSink.hpp"
#include "imageoutput/OtherPictureOutput.hpp"
#include "motionphoto/MotionPhotoVideo.hpp"

namespace HEIC {

// The image conversion core: writes one JPEG or PNG file at output from the input, which is a HEIC file
// (the item the getter picks is decoded, assembled and encoded, with its ICC profile and, when kept, its
// EXIF data for JPEG) or a JPEG or PNG file under any name (copied, rewritten or re-encoded). size fits
// the picture into a thumbnail when enabled. The content matches the output's name: a ".png" output
// is PNG and a ".jpg" one JPEG, whatever the format asked for. Progress goes to the sink, diagnostics to
// the task log. The output appears under its name only when complete. Returns output; every failure throws
// std::runtime_error, also those that are reported as progress first.
//
// With otherPictures, a HEIC file that holds several top-level pictures (a collection, a stereo pair, a
// burst) has each of the others converted too, in item order, at the output otherPictures gives its number
// (2, 3, ...), each with its own EXIF and ICC data; the pictures share the file's progress.
//
// With params.keepMotionVideo, the video of a motion photo goes with its primary picture (not with a
// thumbnail): a JPEG output becomes a motion photo with the video appended as H.264 MP4, a PNG output
// gets it beside as motionVideo says. A video that cannot be converted is left out, with a note after the
// status; the picture is still written.
Path ConvertImage(ProgressSink& progress, Path const& input, Path const& output, ItemIDGetter const& getter,
                  Converter::ConversionParams params, ThumbnailSize size,
                  OtherPictureOutput const& otherPictures = {}, MotionVideoOutput const& motionVideo = {});

} // namespace HEIC
