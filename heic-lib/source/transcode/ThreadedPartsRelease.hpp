#pragma once

#include "transcode/TranscodeState.hpp"

namespace HEIC {

// Takes the parts of a cancelled call that run threads of their own (the decoders, the encoders and their
// threads, the filter threads) out of the state and frees them on a thread of their own, so that the cancel
// need not wait for them. x264 finishes the pictures its frame threads hold before it closes: 0.4 to 1.7 s
// for a 4K clip with 22 of them. The rest of the state, the output file above all, goes with the state as
// usual.
void ReleaseThreadedPartsAside(TranscodeState& state);

} // namespace HEIC
