#pragma once

#include "HEIC/Converter.hpp"
#include "HEIC/Path.hpp"
#include "transcode/VideoProbe.hpp"
#include "transcode/VideoProgressContext.hpp"
#include "transcode/VideoThreads.hpp"

#include <string>
#include <vector>

namespace HEIC {

// The video step's work on one movie, without its progress texts, so that a video file and the video a
// motion photo carries are converted alike: an HEVC (or AV1) movie becomes H.264 at the size and bit rate
// that params' video quality and downscale ask for, its audio copied; any other movie keeps its streams, and
// its bytes too when it is in videoFormat's container already. Either way the source's movie metadata
// goes along. The container is the one destination's extension names. Progress goes to context; throws
// ConversionCancelled when the user's cancel stopped the engine, std::runtime_error for a failure (Dolby
// Vision video without a base layer to render among them). Dolby Vision video is noted in the file's notes.
// Each video track is converted at its own size (an H.264 track is copied); returns the sample entry types of
// the source's metadata tracks that could not be carried over.
std::vector<std::string> ConvertMovie(Path const& source, VideoProbe const& probe, Path const& destination,
                                      Converter::ConversionParams const& params, VideoThreads const& threads,
                                      VideoProgressContext& context);

} // namespace HEIC
