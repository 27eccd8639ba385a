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
};

ThreadedParts TakeThreadedParts(TranscodeState& state) {
    ThreadedParts parts;
    for (StreamCodecs& codecs : state.streams) {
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
        std::thread([parts = std::move(parts)]() mutable { parts = {}; }).detach();
    } catch (std::system_error const&) {
        // No thread to spare: the parts, still in the failed call's copy, are freed here after all.
    }
}

} // namespace HEIC
