#include "transcode/ThreadedPartsRelease.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace HEIC {

namespace {

struct ThreadedParts {
    std::vector<CodecContextPointer> codecs;
    std::vector<std::unique_ptr<FilterThreads>> filters;
    // Last, so that the encoder threads stop before the encoders they use go.
    std::vector<std::unique_ptr<EncoderThread>> encoderThreads;
};

ThreadedParts TakeThreadedParts(TranscodeState& state) {
    ThreadedParts parts;
    for (StreamCodecs& codecs : state.streams) {
        parts.encoderThreads.push_back(std::move(codecs.encoderThread));
        parts.codecs.push_back(std::move(codecs.encoder));
        parts.codecs.push_back(std::move(codecs.decoder));
    }
    for (StreamFilter& filter : state.filters) {
        parts.filters.push_back(std::move(filter.threads));
    }
    return parts;
}

} // namespace

void ReleaseThreadedPartsAside(TranscodeState& state) {
    ThreadedParts parts = TakeThreadedParts(state);
    try {
        // Nothing else refers to the parts: the thread may outlive the call, and the process too.
        // Freed as a whole, not member by member as an assignment would.
        std::thread([parts = std::move(parts)]() mutable {
            ThreadedParts const released = std::move(parts);
        }).detach();
    } catch (std::system_error const&) {
        // No thread to spare: the parts, still in the failed call's copy, are freed here after all.
    }
}

} // namespace HEIC
