#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace HEIC {

// Called once for every packet an encoder produces, before it is written, with the share of the stream
// done so far (normally 0 to 1, not clamped, always finite). A non-zero result cancels the call.
using TranscodeProgressCallback = int (*)(void* userData, double fraction);
// Asked with the progress callback's userData before every picture decoded and every picture handed to an
// encoder: an encoder gives no packet until its lookahead is full, which at 4K takes seconds. A non-zero
// result cancels the call as the progress callback's does.
using TranscodeCancelCheck = int (*)(void* userData);

// What one video stream of the input gets in place of the call's own video settings, for a movie whose
// video streams differ in size or codec. The filter is borrowed like the call's texts.
struct VideoStreamOptions {
    int inputStream = -1;
    int width = 0;
    int height = 0;
    std::int64_t bitRate = 0;
    char const* filter = nullptr;
    // The stream's packets are copied as they are, as for an encoder named "null".
    int copy = 0;
    // The peak rate and buffer the encoder's rate control keeps to, and the H.264 level it writes; 0 for
    // the encoder's own.
    std::int64_t maxBitRate = 0;
    std::int64_t bufferSize = 0;
    int level = 0;
};

// Everything that differs between the users of the engine. Texts are borrowed: they must outlive the
// call. Pixel formats and codec ids are FFmpeg's numbers. The member initialisers are the unset values.
struct TranscodeOptions {
    int convertToEncoderFormat = 0;
    int maxFrames = 0;
    int autoRotate = 0;
    int deferHeader = 0;
    char const* inputFormat = nullptr;
    std::array<int, 4> inputCodecIds = {0, 0, 0, 0};
    char const* videoDecoder = nullptr;
    int decoderThreads = -1;
    char const* decoderHardwareDevice = nullptr;
    int decoderPixelFormat = -1;
    char const* videoEncoder = nullptr;
    int videoEncoderThreads = -1;
    char const* encoderHardwareDevice = nullptr;
    int encoderPixelFormat = -1;
    std::int64_t videoBitRate = 0;
    int compressionLevel = -1;
    // An mjpeg encoder quantizes with libjpeg's tables of this quality (1 to 100); unset, its rate control
    // chooses.
    int jpegQuality = -1;
    int width = 0;
    int height = 0;
    int useFilters = 0;
    char const* videoFilter = nullptr;
    int swapDimensions = 0;
    char const* audioEncoder = nullptr;
    int audioEncoderThreads = -1;
    std::int64_t audioBitRate = 0;
    char const* audioFilter = nullptr;
    int restartsLeft = 0;
    // The slice threads of each filter graph; unset, FFmpeg's choice of one per processor.
    int filterThreads = -1;
    // The copies of an HDR rendering's graphs, each on a thread of its own, that take the frames in turn;
    // unset, two.
    int hdrRenderingCopies = 0;
    // Video streams whose transfer is HDR (PQ or HLG) are rendered as SDR with BT.709 colour on their way
    // to the encoder.
    int renderHdrAsSdr = 0;
    // Borrowed; a video stream named here takes its entry's settings, every other one the call's.
    std::span<VideoStreamOptions const> videoStreams;
    // Unset, a cancel is heard only through the progress callback.
    TranscodeCancelCheck cancelCheck = nullptr;
};

// Decodes, filters, re-encodes and muxes inputPath into outputPath (container chosen from its
// extension), copying the streams it does not re-encode. Returns false on success and true on failure
// or cancellation; the reasons go to the FFmpeg log. Never throws.
bool Transcode(char const* inputPath, char const* outputPath, void* userData,
               TranscodeProgressCallback progress, TranscodeOptions const& options);

} // namespace HEIC
