#pragma once

// FFmpeg helpers shared by the tile decoder, the picture encoder and the transcoding engine.

#include "HEIC/ImageInfo.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

#include <cstdint>
#include <string>

namespace HEIC {

// "prefix: message (code)" for an FFmpeg error code, or "message (code)" when prefix is empty; the
// message is "Unknown error" when FFmpeg has no text for the code.
std::string FFmpegErrorText(std::string const& prefix, int code);

// FFmpeg prints at its default level (info) the engine's notes on every frame and its stream dumps. The
// first call lowers that default to warnings, once for the process; a level the program chose itself is
// kept, and no conversion changes it afterwards, so conversions running at once never silence each other.
void SettleFFmpegLogLevel();

// Demotes everything a codec context logs below FFmpeg's most detailed level: for decoders whose
// failures the caller reports itself.
void SilenceCodecLog(AVCodecContext* context);

// True when samples of this format and range use the full 0..255 (0..2^n-1) range: the range says so,
// or the format is one of the deprecated full-range "yuvj" layouts.
bool IsFullRange(AVPixelFormat format, AVColorRange range);

// The frame's range, with the "yuvj" layouts counted as full range.
AVColorRange RangeOf(AVFrame const* frame);

// True when an FFmpeg list ending in end (an encoder's pixel or sample formats) holds value.
template <typename T> bool Lists(T const* list, T value, T end) {
    for (; list && *list != end; ++list) {
        if (*list == value) {
            return true;
        }
    }
    return false;
}

// True when the encoder takes pictures of this pixel format.
bool EncoderTakes(AVCodec const* encoder, AVPixelFormat format);

// The library's colour codes and FFmpeg's.
AVColorRange ToFFmpeg(ColourRange range);
ColourRange FromFFmpeg(AVColorRange range);
AVColorSpace ToFFmpeg(ColourMatrix matrix);
ColourMatrix FromFFmpeg(AVColorSpace matrix);

// Where a chroma location puts each chroma sample in its block of luma samples, across and down, in half
// luma samples from the block's first one (see ImageInfo); an unspecified location is the left one that HEVC
// and AV1 streams take when they state none.
void SitingOf(AVChromaLocation location, std::int8_t& across, std::int8_t& down);

// The chroma location of a siting: the nearest one FFmpeg and zimg name when chroma sits where neither names
// one (across on the block's second sample or before the block, down before it). PictureConversion takes
// such sitings as they are.
AVChromaLocation ChromaLocationOf(std::int8_t across, std::int8_t down);

// A frame of the format, size, range and matrix without pixels yet; null when it cannot be allocated.
FramePointer DescribedFrame(AVPixelFormat pixelFormat, int width, int height, AVColorRange range,
                            AVColorSpace matrix);

// A frame of its own pixels of the format, size, range and matrix, its planes on 64-byte boundaries; null
// when it cannot be allocated.
FramePointer AllocateFrame(AVPixelFormat pixelFormat, int width, int height, AVColorRange range,
                           AVColorSpace matrix);

// Converts frame to pixelFormat at the width and height of context (bilinear). The samples keep their
// meaning: the frame's colour range and matrix are read, and the result has the context's range and
// matrix where the context names them, else the frame's. So a full-range picture is never stretched a
// second time and a limited-range one stays limited unless the target asks for full range (a "yuvj"
// target does). The result owns its pixels (freeing the frame frees them); null when anything fails.
FramePointer ConvertFrame(AVFrame const* frame, AVCodecContext const* context, AVPixelFormat pixelFormat);

// The same conversion to an explicit size, range and matrix.
FramePointer ConvertFrame(AVFrame const* frame, int width, int height, AVPixelFormat pixelFormat,
                          AVColorRange range, AVColorSpace matrix);

// The scaler of that conversion, for callers that convert the frame a slice at a time; null when it cannot be
// set up.
ScalerPointer MakeScaler(AVFrame const* frame, int width, int height, AVPixelFormat pixelFormat,
                         AVColorRange range, AVColorSpace matrix);

} // namespace HEIC
