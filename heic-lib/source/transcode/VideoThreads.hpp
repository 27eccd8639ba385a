#pragma once

namespace HEIC {

// The threads of one video's decoder, encoder and filters, made from the processor threads the video has
// to itself, so that videos converted at once split the processor instead of each asking for all of it.
struct VideoThreads {
    unsigned processorThreads = 1;
    int decoder = 1;
    int encoder = 1;
    // The slice threads of each filter graph.
    int filter = 1;
    // The copies of an HDR rendering, which take turns with the frames.
    int renderingCopies = 2;

    // The encoder takes one and a half threads per processor thread, as x264's own automatic count does:
    // its frame threads wait on each other's rows and leave a processor idle otherwise. The decoder needs
    // a fraction of the encoder's time per frame: a thread per four processor threads, at most four. With
    // the encoder on a thread of its own, eight for the bench's 4K60 clip alone were no faster in paired
    // runs on a loaded machine (16.2 s against 13.3 s in one, 8.5 s against 11.9 s in another) and took
    // 98 MiB more. So does each filter graph: the two copies of the HDR rendering of the bench's 1080p HLG
    // clip took 13.7 s of processor time with four slice threads each, 15.1 s with seven and more with one
    // per processor thread, and were no faster; with a single slice thread each they fell behind the
    // encoder. With the encoder on a thread of its own a third copy paid on a share of most of the
    // machine: the same clip took 5.96 s against 6.52 s with two (the same pixels tagged SDR 5.57 s), for
    // 41 MiB more. Since HLG's display light is computed as BT.2100 defines it, after zimg's conversion
    // rather than in it, a fourth pays as well: 2.10 s against 2.23 s wall (15 threads, mean of five
    // paired runs), for 38 MiB more.
    static VideoThreads ForShare(unsigned processorThreads);
};

} // namespace HEIC
