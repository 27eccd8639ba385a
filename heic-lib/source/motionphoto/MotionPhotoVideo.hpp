#pragma once

#include "HEIC/Converter.hpp"
#include "HEIC/Path.hpp"
#include "common/ProgressSink.hpp"
#include "motionphoto/EmbeddedVideo.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace HEIC {

// Where the image step puts a motion photo's video that its output cannot hold (a PNG): a movie of the
// video format chosen for videos (none leaves the video out), at the path the batch reserves for it, so
// that it never overwrites the output of another file of the batch. Without reserve the wanted path is
// taken as it is.
struct MotionVideoOutput {
    std::int32_t videoFormat = Converter::ConversionParams::none;
    std::function<std::string(std::string const& wanted)> reserve;

    // The movie's path beside the picture at picturePath: its name with the video format's extension.
    std::string PathBeside(Path const& picturePath) const;
};

// The motion photo's video, copied out of input and converted by the video step, as videos are, into
// destination (whose extension names the container): H.264 at params' video quality and downscale, audio
// and movie metadata kept; an H.264 video in that container already keeps its bytes. Its progress texts go
// to progress without moving the file's share, which is the picture's. Throws like ConvertMovie.
void ConvertMotionVideo(ProgressSink& progress, Path const& input, EmbeddedVideo const& video,
                        Path const& destination, Converter::ConversionParams params,
                        std::int32_t videoFormat);

} // namespace HEIC
