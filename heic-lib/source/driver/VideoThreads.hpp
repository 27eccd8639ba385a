#pragma once

namespace HEIC {

// The threads of one video's decoder and encoder, made from the processor threads the video has to
// itself, so that videos converted at once split the processor instead of each asking for all of it.
struct VideoThreads {
    unsigned processorThreads = 1;
    int decoder = 1;
    int encoder = 1;

    // The encoder takes one and a half threads per processor thread, as x264's own automatic count does:
    // its frame threads wait on each other's rows and leave a processor idle otherwise. The decoder needs
    // a fraction of the encoder's time per frame: a thread per four processor threads, at most four.
    static VideoThreads ForShare(unsigned processorThreads);
};

} // namespace HEIC
